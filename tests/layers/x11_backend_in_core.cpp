// Must not compile: the core sees the platform seam, never a backend.
#include "platform/x11/x11_platform.h"
