// Must not compile: the core sees the platform seam, never a backend.
#include "platform/linux/linux_platform.h"
