// Must not compile: the core never reaches into the shell.
#include "shell/tracker/app.h"
