// Must not compile: what both Linux backends share depends on neither.
#include "platform/x11/x11_platform.h"
