// Must not compile: one backend never reaches into another.
#include "platform/wayland/wayland_platform.h"
