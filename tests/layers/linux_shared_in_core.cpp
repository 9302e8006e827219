// Must not compile: what the Linux backends share is theirs, not the core's.
#include "platform/linux/atomic_file.h"
