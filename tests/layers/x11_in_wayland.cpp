// Must not compile: one backend never reaches into another.
#include "platform/x11/x11_platform.h"
