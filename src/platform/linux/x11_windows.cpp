#include "platform/linux/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/linux/window_text.h"

namespace orbanel {
namespace {

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

struct Property {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  XData data;
};

enum class Read { ok, absent, failed };

// Reads at most `max_bytes` of a property. `failed` means the request failed (a window that is
// gone); `absent` that the window exists without the property.
Read get_property(X11Connection& x, Window w, Atom name, Atom type, long max_bytes, Property& out) {
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(x.display(), w, name, 0, (max_bytes + 3) / 4, False, type, &out.type,
                                        &out.format, &out.items, &after, &data);
  out.data.reset(data);
  if (status != Success) return Read::failed;
  if (out.type == None) return Read::absent;
  return Read::ok;
}

// A format-32 property is handed out by Xlib as an array of C longs, whatever their width.
std::optional<Window> window_property(X11Connection& x, Window w, Atom name, Read& result) {
  Property p;
  result = get_property(x, w, name, XA_WINDOW, sizeof(long), p);
  if (result != Read::ok || p.format != 32 || p.items < 1 || !p.data) return std::nullopt;
  return static_cast<Window>(reinterpret_cast<unsigned long*>(p.data.get())[0]);
}

// Read one byte past the kept length so that a character cut by the read is also cut by
// clean_window_text rather than turned into a replacement mark.
constexpr long TEXT_READ_BYTES = MAX_WINDOW_TEXT_BYTES + 4;

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// WM_NAME in whatever encoding the client used (STRING is Latin-1, COMPOUND_TEXT switches
// between charsets), as UTF-8.
std::string decode_text_property(X11Connection& x, Property& p) {
  if (p.format != 8 || !p.data || p.items == 0) return {};
  std::string_view bytes(reinterpret_cast<const char*>(p.data.get()), p.items);
  if (p.type == x.utf8_string) return std::string(bytes.substr(0, bytes.find('\0')));
  XTextProperty text{p.data.get(), p.type, p.format, p.items};
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(x.display(), &text, &list, &count) >= Success && list && count > 0) {
    std::string out = list[0];
    XFreeStringList(list);
    return out;
  }
  if (list) XFreeStringList(list);
  // Without a usable locale Xlib may refuse the conversion; STRING is Latin-1 by definition.
  if (p.type == XA_STRING) return latin1_to_utf8(bytes.substr(0, bytes.find('\0')));
  return {};
}

std::string process_name(unsigned long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool has_wm_state(X11Connection& x, Window w) {
  Property p;
  return get_property(x, w, x.wm_state, AnyPropertyType, 0, p) == Read::ok;
}

bool is_viewable(X11Connection& x, Window w, bool* override_redirect = nullptr) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(x.display(), w, &a)) return false;
  if (override_redirect) *override_redirect = a.override_redirect;
  return a.map_state == IsViewable;
}

struct Tree {
  Window parent = None;
  std::vector<Window> children;
};

std::optional<Tree> query_tree(X11Connection& x, Window w) {
  Window root = None, parent = None, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(x.display(), w, &root, &parent, &children, &n)) return std::nullopt;
  Tree t{parent, std::vector<Window>(children, children + n)};
  if (children) XFree(children);
  return t;
}

// Below a frame of a reparenting window manager, the client is the window with WM_STATE.
Window client_below(X11Connection& x, Window top, int depth = 2) {
  if (has_wm_state(x, top)) return top;
  if (depth == 0) return None;
  auto tree = query_tree(x, top);
  if (!tree) return None;
  for (Window child : tree->children) {
    if (Window c = client_below(x, child, depth - 1)) return c;
  }
  return None;
}

// The client window of a focus window: toolkits focus a child of their top-level, so walk up
// to the window that is a child of the root, then down to the client if a frame wraps it.
Window top_level_client(X11Connection& x, Window w) {
  for (int steps = 0; steps < 64; ++steps) {
    auto tree = query_tree(x, w);
    if (!tree) return None;
    if (tree->parent == x.root() || tree->parent == None) {
      bool override_redirect = false;
      if (!is_viewable(x, w, &override_redirect) || override_redirect) return None;
      Window client = client_below(x, w);
      return client ? client : w;
    }
    if (has_wm_state(x, w)) return w;
    w = tree->parent;
  }
  return None;
}

}  // namespace

std::optional<WindowInfo> read_window_info(X11Connection& x, Window window) {
  if (!x.alive() || window == None) return std::nullopt;
  WindowInfo info;
  Property p;
  switch (get_property(x, window, x.net_wm_name, x.utf8_string, TEXT_READ_BYTES, p)) {
    case Read::failed:
      return std::nullopt;
    case Read::ok:
      info.title = clean_window_text(decode_text_property(x, p));
      break;
    case Read::absent:
      break;
  }
  if (info.title.empty()) {
    Property legacy;
    if (get_property(x, window, XA_WM_NAME, AnyPropertyType, TEXT_READ_BYTES, legacy) == Read::ok) {
      info.title = clean_window_text(decode_text_property(x, legacy));
    }
  }
  XClassHint hint{nullptr, nullptr};
  if (XGetClassHint(x.display(), window, &hint)) {
    if (hint.res_class) info.app_name = clean_window_text(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (info.app_name.empty()) {
    Property pid;
    if (get_property(x, window, x.net_wm_pid, XA_CARDINAL, sizeof(long), pid) == Read::ok && pid.format == 32 &&
        pid.items == 1 && pid.data) {
      info.app_name = clean_window_text(process_name(reinterpret_cast<unsigned long*>(pid.data.get())[0]));
    }
  }
  // The window may have gone between the requests; what was read so far still stands.
  if (!x.alive()) return std::nullopt;
  return info;
}

std::optional<WindowInfo> query_frontmost_window(X11Connection& x) {
  std::lock_guard lock(x.mutex);
  if (!x.alive()) return std::nullopt;
  Read read = Read::absent;
  std::optional<Window> active = window_property(x, x.root(), x.net_active_window, read);
  if (read == Read::failed) return std::nullopt;
  if (read == Read::ok) {
    // The window manager answers; None means nothing has the focus.
    if (!active || *active == None) return std::nullopt;
    return read_window_info(x, *active);
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(x.display(), &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == x.root()) return std::nullopt;
  Window client = top_level_client(x, focus);
  if (client == None) return std::nullopt;
  return read_window_info(x, client);
}

std::vector<WindowInfo> query_on_screen_windows(X11Connection& x) {
  std::lock_guard lock(x.mutex);
  std::vector<WindowInfo> out;
  if (!x.alive()) return out;
  std::vector<Window> candidates;
  Property list;
  const Read read = get_property(x, x.root(), x.net_client_list, XA_WINDOW, 4096 * sizeof(long), list);
  if (read == Read::failed) return out;
  const bool managed = read == Read::ok && list.format == 32 && list.data;
  if (managed) {
    auto* ids = reinterpret_cast<unsigned long*>(list.data.get());
    candidates.assign(ids, ids + list.items);
  } else if (auto tree = query_tree(x, x.root())) {
    candidates = std::move(tree->children);
  }
  for (Window w : candidates) {
    bool override_redirect = false;
    if (!is_viewable(x, w, &override_redirect)) continue;
    if (!managed && override_redirect) continue;  // menus and tooltips, not windows
    auto info = read_window_info(x, w);
    if (!info) continue;
    if (!managed && info->app_name.empty() && info->title.empty()) continue;
    out.push_back(std::move(*info));
  }
  return out;
}

}  // namespace orbanel
