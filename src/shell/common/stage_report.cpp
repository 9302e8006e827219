#include "shell/common/stage_report.h"

#include <cstdio>

namespace orbanel {
namespace {

bool enabled = false;
gint64 started = 0;

}  // namespace

void stage_report_enable(gint64 started_us) {
  enabled = true;
  started = started_us;
}

bool stage_report_enabled() { return enabled; }

void report_stage(const char* stage) {
  if (!enabled) return;
  std::printf("%s-ms %.0f\n", stage, static_cast<double>(g_get_monotonic_time() - started) / 1000.0);
  std::fflush(stdout);
}

void report_duration(const char* name, double ms) {
  if (!enabled) return;
  std::printf("%s-ms %.0f\n", name, ms);
  std::fflush(stdout);
}

}  // namespace orbanel
