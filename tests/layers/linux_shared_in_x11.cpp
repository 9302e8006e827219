// Control: a backend includes the seam and what the Linux backends share.
#include "platform/linux/xdg_paths.h"
#include "platform/platform.h"
#include "platform/x11/x11_platform.h"
