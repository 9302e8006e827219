// The program: a GTK application with one window showing the page, a tray icon, and the core's
// threads behind them.
#pragma once

namespace orbanel {

// Builds and runs the application; returns the process exit status when it ends. A second
// start hands over to the running instance (its window comes to the front) and returns 0.
// Options: "--hidden" (carried by the start-at-login entry; the window shows anyway),
// "--automation" (let WebKitWebDriver drive the window), "--report-first-paint".
int run(int argc, char** argv);

}  // namespace orbanel
