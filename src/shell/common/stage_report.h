// Start-up timing for bench/shell_startup.sh. With --report-first-paint the tracker and its window
// process print "<stage>-ms N" on standard output, N being the milliseconds since the tracker
// started (the window process is told that instant with --started-us).
#pragma once

#include <glib.h>

namespace orbanel {

// Turns the report on, counting from `started_us` (monotonic clock, microseconds).
void stage_report_enable(gint64 started_us);
[[nodiscard]] bool stage_report_enabled();

// Prints "<stage>-ms N" when the report is on; does nothing otherwise.
void report_stage(const char* stage);
// Prints "<name>-ms N" with N a duration measured elsewhere (the page's own timings).
void report_duration(const char* name, double ms);

}  // namespace orbanel
