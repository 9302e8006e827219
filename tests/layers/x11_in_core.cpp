// Must not compile: X11 belongs to the platform backends.
#include <X11/Xlib.h>
