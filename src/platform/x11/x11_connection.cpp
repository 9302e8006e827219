#include "platform/x11/x11_connection.h"

#include <algorithm>
#include <vector>

namespace orbanel {
namespace {

// The error handler is process-wide in Xlib. Ours only answers for our own connections and
// hands every other display's errors to whoever was installed before (GDK, or Xlib's default).
std::mutex registry_mutex;
std::vector<std::pair<Display*, X11Connection*>>& registry() {
  static std::vector<std::pair<Display*, X11Connection*>> r;
  return r;
}
XErrorHandler previous_handler = nullptr;
XIOErrorHandler previous_io_handler = nullptr;

bool is_ours(Display* display) {
  std::lock_guard lock(registry_mutex);
  for (auto& entry : registry()) {
    if (entry.first == display) return true;
  }
  return false;
}

// Xlib's default fatal-error handler ends the process before the per-display exit handler
// runs. For our connections it only has to return; others keep the behaviour they had.
int on_io_error(Display* display) {
  if (is_ours(display)) return 0;
  return previous_io_handler ? previous_io_handler(display) : 0;
}
std::once_flag install_once;

}  // namespace

int X11Connection::on_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(registry_mutex);
    // Newest first: a connection opened while an old one is closing may share its address.
    auto& r = registry();
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
      if (it->first == display) {
        it->second->errors_.fetch_add(1, std::memory_order_acq_rel);
        return 0;
      }
    }
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

void X11Connection::on_io_error_exit(Display*, void* self) {
  // Returning (instead of exiting) leaves the display marked broken: Xlib then fails every
  // further request on it at once, and the platform opens a new connection later.
  static_cast<X11Connection*>(self)->dead_.store(true, std::memory_order_release);
}

std::unique_ptr<X11Connection> X11Connection::open(const char* display_name) {
  std::call_once(install_once, [] {
    previous_handler = XSetErrorHandler(&X11Connection::on_error);
    previous_io_handler = XSetIOErrorHandler(&on_io_error);
  });
  Display* display = XOpenDisplay(display_name);
  if (!display) return nullptr;
  return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display* display)
    : display_(display), xcb_(XGetXCBConnection(display)), root_(DefaultRootWindow(display)) {
  {
    std::lock_guard lock(registry_mutex);
    registry().emplace_back(display_, this);
  }
  XSetIOErrorExitHandler(display_, &X11Connection::on_io_error_exit, this);
  const char* names[] = {"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST",        "_NET_WM_NAME", "_NET_WM_PID", "UTF8_STRING",
                         "WM_STATE",           "_NET_SUPPORTING_WM_CHECK"};
  Atom atoms[std::size(names)] = {};
  XInternAtoms(display_, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
  net_active_window = atoms[0];
  net_client_list = atoms[1];
  net_wm_name = atoms[2];
  net_wm_pid = atoms[3];
  utf8_string = atoms[4];
  wm_state = atoms[5];
  net_supporting_wm_check = atoms[6];
}

X11Connection::~X11Connection() {
  // Still registered while closing: closing a connection whose server is gone raises the
  // fatal-error path once more, and that must stay ours to swallow.
  XCloseDisplay(display_);
  std::lock_guard lock(registry_mutex);
  auto& r = registry();
  r.erase(std::remove_if(r.begin(), r.end(), [&](const auto& e) { return e.second == this; }), r.end());
}

}  // namespace orbanel
