#include "platform/session_platform.h"

#include <cstdio>

#include "platform/x11/x11_platform.h"
#include "platform/session_backend.h"
#include "platform/wayland/wayland_platform.h"

namespace orbanel {

std::unique_ptr<Platform> make_session_platform() {
  const BackendChoice choice = choose_backend(read_session_env());
  std::fprintf(stderr, "%s\n", backend_log_line(choice).c_str());
  if (choice.backend == SessionBackend::wayland) return make_wayland_platform(choice.desktop);
  return make_x11_platform();
}

}  // namespace orbanel
