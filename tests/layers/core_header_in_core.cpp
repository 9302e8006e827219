// Control: the core includes its own headers and the platform seam.
#include "core/base/clock.h"
#include "core/store/store.h"
#include "platform/platform.h"
