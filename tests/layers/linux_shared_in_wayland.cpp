// Control: a backend includes the seam, the session choice's names and what the Linux backends
// share.
#include "platform/linux/window_text.h"
#include "platform/wayland/wayland_platform.h"
