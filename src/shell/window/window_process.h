// The window process: the main window with the web view of the page, started by the tracker when
// the window is to be shown and ended when it is closed, so WebKit and its helper processes hold
// no memory while the tracker waits in the tray. It speaks to the tracker over the channel on
// descriptor 3 and ends when the tracker goes away.
#pragma once

namespace orbanel {

// Options: --automation, --report-first-paint, --started-us=N (the tracker's start, monotonic).
int window_process_main(int argc, char** argv);

}  // namespace orbanel
