#include "platform/x11/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/base/utf8.h"
#include "platform/linux/window_text.h"

namespace orbanel {
namespace {

// Read one byte past the kept length so that a character cut by the read is also cut by
// clean_window_text rather than turned into a replacement mark.
constexpr std::uint32_t TEXT_READ_WORDS = (MAX_WINDOW_TEXT_BYTES + 4) / 4;

// Latin-1 bytes are the first 256 code points.
std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  for (unsigned char c : s) append_utf8(c, out);
  return out;
}

std::string_view up_to_nul(std::string_view s) { return s.substr(0, s.find('\0')); }

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// One property reply. `failed` when the request failed (a window that is gone, a broken
// connection); an absent property is a reply of type None.
struct PropertyReply {
  std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply;
  bool failed = false;

  [[nodiscard]] bool present() const { return reply && reply->type != XCB_ATOM_NONE; }
  [[nodiscard]] std::string_view bytes() const {
    if (!present() || reply->format != 8) return {};
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
  }
  [[nodiscard]] std::vector<std::uint32_t> words() const {
    if (!present() || reply->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {v, v + xcb_get_property_value_length(reply.get()) / 4};
  }
};

PropertyReply wait_reply(X11Connection& x, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  PropertyReply r{
      std::unique_ptr<xcb_get_property_reply_t, FreeDeleter>(xcb_get_property_reply(x.xcb(), cookie, &error))};
  r.failed = error != nullptr || !r.reply;
  std::free(error);
  return r;
}

xcb_get_property_cookie_t ask_property(X11Connection& x, Window w, Atom name, Atom type, std::uint32_t words) {
  return xcb_get_property(x.xcb(), 0, static_cast<xcb_window_t>(w), static_cast<xcb_atom_t>(name),
                          static_cast<xcb_atom_t>(type), 0, words);
}

// WM_NAME in whatever encoding the client used (STRING is Latin-1, COMPOUND_TEXT switches
// between charsets), as UTF-8.
std::string decode_text(X11Connection& x, const PropertyReply& p) {
  const std::string_view bytes = p.bytes();
  if (bytes.empty()) return {};
  if (p.reply->type == x.utf8_string) return std::string(up_to_nul(bytes));
  if (p.reply->type == XA_STRING) return latin1_to_utf8(up_to_nul(bytes));
  XTextProperty text{reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), p.reply->type, 8, bytes.size()};
  char** list = nullptr;
  int count = 0;
  std::string out;
  if (Xutf8TextPropertyToTextList(x.display(), &text, &list, &count) >= Success && list && count > 0) out = list[0];
  if (list) XFreeStringList(list);
  return out;
}

// The requests for one window's texts, sent together and answered together.
struct InfoRequest {
  xcb_get_property_cookie_t net_name, name, klass, pid;
};

InfoRequest ask_info(X11Connection& x, Window w) {
  return {ask_property(x, w, x.net_wm_name, x.utf8_string, TEXT_READ_WORDS),
          ask_property(x, w, XA_WM_NAME, AnyPropertyType, TEXT_READ_WORDS),
          ask_property(x, w, XA_WM_CLASS, XA_STRING, 256), ask_property(x, w, x.net_wm_pid, XA_CARDINAL, 1)};
}

std::string process_name(unsigned long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool has_wm_state(X11Connection& x, Window w) {
  const PropertyReply p = wait_reply(x, ask_property(x, w, x.wm_state, AnyPropertyType, 0));
  return !p.failed && p.present();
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

std::optional<WindowInfo> answer_info(X11Connection& x, const InfoRequest& request) {
  // Every reply is collected, even after a failure, so that none is left queued.
  const PropertyReply net_name = wait_reply(x, request.net_name), name = wait_reply(x, request.name),
                      klass = wait_reply(x, request.klass), pid = wait_reply(x, request.pid);
  if (net_name.failed || name.failed || klass.failed || pid.failed) return std::nullopt;
  WindowInfo info;
  info.title = clean_window_text(net_name.present() && net_name.reply->type == x.utf8_string
                                     ? std::string(up_to_nul(net_name.bytes()))
                                     : std::string());
  if (info.title.empty()) info.title = clean_window_text(decode_text(x, name));
  // WM_CLASS holds the instance and then the class, each ended by a NUL.
  std::string_view classes = klass.bytes();
  if (auto nul = classes.find('\0'); nul != std::string_view::npos) {
    info.app_name = clean_window_text(up_to_nul(classes.substr(nul + 1)));
  }
  if (info.app_name.empty()) {
    if (auto words = pid.words(); words.size() == 1) info.app_name = clean_window_text(process_name(words[0]));
  }
  return info;
}

}  // namespace

std::optional<WindowInfo> read_window_info(X11Connection& x, Window window) {
  if (!x.alive() || window == None) return std::nullopt;
  return answer_info(x, ask_info(x, window));
}

std::optional<WindowInfo> query_frontmost_window(X11Connection& x) {
  std::lock_guard lock(x.mutex);
  if (!x.alive()) return std::nullopt;
  const PropertyReply active = wait_reply(x, ask_property(x, x.root(), x.net_active_window, XA_WINDOW, 1));
  if (active.failed) return std::nullopt;
  if (active.present()) {
    // The window manager answers; None means nothing has the focus.
    const auto words = active.words();
    if (words.size() != 1 || words[0] == None) return std::nullopt;
    return read_window_info(x, words[0]);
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
  const PropertyReply list = wait_reply(x, ask_property(x, x.root(), x.net_client_list, XA_WINDOW, 4096));
  if (list.failed) return out;
  const bool managed = list.present();
  std::vector<Window> candidates;
  if (managed) {
    for (std::uint32_t id : list.words()) candidates.push_back(id);
  } else if (auto tree = query_tree(x, x.root())) {
    candidates = std::move(tree->children);
  }
  // All questions about all windows go out at once; the answers come back in one go.
  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    InfoRequest info;
  };
  std::vector<Asked> asked;
  asked.reserve(candidates.size());
  for (Window w : candidates) {
    asked.push_back({xcb_get_window_attributes(x.xcb(), static_cast<xcb_window_t>(w)), ask_info(x, w)});
  }
  for (const Asked& a : asked) {
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_window_attributes_reply_t, FreeDeleter> attributes(
        xcb_get_window_attributes_reply(x.xcb(), a.attributes, &error));
    std::free(error);
    auto info = answer_info(x, a.info);
    // Windows that vanished meanwhile fail one of the requests and are left out.
    if (!attributes || !info || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (!managed && (attributes->override_redirect || (info->app_name.empty() && info->title.empty()))) {
      continue;  // menus and tooltips, not windows
    }
    out.push_back(std::move(*info));
  }
  return out;
}

}  // namespace orbanel
