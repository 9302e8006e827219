// The window program: the tracker starts it to show its window (see shell/window_process.h).
#include "shell/window/window_process.h"

int main(int argc, char** argv) { return orbanel::window_process_main(argc, argv); }
