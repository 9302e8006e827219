// The user's working hours and days, held in memory only: every start begins from the default.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/records/records.h"
#include "core/base/guarded.h"
#include "core/base/result.h"

namespace orbanel {

struct WorkSchedule {
  std::uint8_t start_hour = 5;
  std::uint8_t start_minute = 0;
  std::uint8_t end_hour = 21;
  std::uint8_t end_minute = 0;
  std::vector<bool> work_days{true, true, true, true, true, true, false};  // Monday first
  bool configured = false;  // the page's own mark; the core never reads it
  bool operator==(const WorkSchedule&) const = default;
};

// Keys in the order startHour, startMinute, endHour, endMinute, workDays, configured.
[[nodiscard]] Json to_json(const WorkSchedule& s);
// All six keys required, others ignored; time fields integers 0..255, workDays an array of
// booleans of any length, configured a boolean. The error says which key is wrong.
[[nodiscard]] Result<WorkSchedule> work_schedule_from_json(const Json& j);

// Empty at process start; init_schedule fills it with the default.
extern Guarded<std::optional<WorkSchedule>> SCHEDULE;

void init_schedule();
// A copy of the current schedule, or the default when none is set.
[[nodiscard]] WorkSchedule get_work_schedule();
// Stored as given: nothing is validated.
void set_work_schedule(WorkSchedule schedule);
// Hours `s` schedules on the weekday of `date`; 0 on a day off or a weekday the list does not
// reach; negative when the end lies before the start.
[[nodiscard]] double scheduled_hours_on(const WorkSchedule& s, CivilDate date);
// Hours scheduled for today's local weekday; 0 on a day off or a weekday the list does not
// reach; negative when the end lies before the start.
[[nodiscard]] double get_scheduled_hours_today();

}  // namespace orbanel
