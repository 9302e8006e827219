// Must not compile: GTK belongs to the shell.
#include <gtk/gtk.h>
