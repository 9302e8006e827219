// Must not compile: the core sees the platform seam, never a backend.
#include "platform/wayland/wayland_platform.h"
