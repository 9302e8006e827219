// Must not compile: choosing the backend is start-up's business; the core is handed a platform.
#include "platform/session_platform.h"
