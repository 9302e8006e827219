// Control: what the Linux backends share includes the seam and its own folder.
#include "platform/linux/linux_desktop.h"
#include "platform/platform.h"
