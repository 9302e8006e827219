// The program's entry: the window shell with the core behind it.
#include "shell/tracker/app.h"

int main(int argc, char** argv) { return orbanel::run(argc, argv); }
