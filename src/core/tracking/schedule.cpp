#include "core/tracking/schedule.h"

#include <chrono>

#include "core/base/clock.h"
#include "core/base/result.h"

namespace orbanel {

Guarded<std::optional<WorkSchedule>> SCHEDULE;

Json to_json(const WorkSchedule& s) {
  Json j;
  j["startHour"] = s.start_hour;
  j["startMinute"] = s.start_minute;
  j["endHour"] = s.end_hour;
  j["endMinute"] = s.end_minute;
  j["workDays"] = Json::array();
  for (bool day : s.work_days) j["workDays"].push_back(day);
  j["configured"] = s.configured;
  return j;
}

Result<WorkSchedule> work_schedule_from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("must be an object");
  const auto field = [&](const char* key) -> Result<const Json*> {
    const auto it = j.find(key);
    if (it == j.end()) return std::unexpected(std::string("missing field `") + key + "`");
    return &*it;
  };
  WorkSchedule s;
  const std::pair<const char*, std::uint8_t*> times[] = {{"startHour", &s.start_hour},
                                                         {"startMinute", &s.start_minute},
                                                         {"endHour", &s.end_hour},
                                                         {"endMinute", &s.end_minute}};
  for (const auto& [key, out] : times) {
    auto v = field(key);
    if (!v) return std::unexpected(v.error());
    const Json& n = **v;
    const bool fits = n.is_number_unsigned()
                          ? n.get<std::uint64_t>() <= 255
                          : n.is_number_integer() && n.get<std::int64_t>() >= 0 && n.get<std::int64_t>() <= 255;
    if (!fits) return std::unexpected(std::string("field `") + key + "` must be an integer from 0 to 255");
    *out = static_cast<std::uint8_t>(n.get<std::uint64_t>());
  }
  auto days = field("workDays");
  if (!days) return std::unexpected(days.error());
  if (!(*days)->is_array()) return std::unexpected("field `workDays` must be a list of booleans");
  s.work_days.clear();
  for (const Json& d : **days) {
    if (!d.is_boolean()) return std::unexpected("field `workDays` must be a list of booleans");
    s.work_days.push_back(d.get<bool>());
  }
  auto configured = field("configured");
  if (!configured) return std::unexpected(configured.error());
  if (!(*configured)->is_boolean()) return std::unexpected("field `configured` must be a boolean");
  s.configured = (*configured)->get<bool>();
  return s;
}

void init_schedule() {
  std::lock_guard lock(SCHEDULE.mutex);
  SCHEDULE.value = WorkSchedule{};
}

WorkSchedule get_work_schedule() {
  std::lock_guard lock(SCHEDULE.mutex);
  return SCHEDULE.value.value_or(WorkSchedule{});
}

void set_work_schedule(WorkSchedule schedule) {
  std::lock_guard lock(SCHEDULE.mutex);
  SCHEDULE.value = std::move(schedule);
}

double scheduled_hours_on(const WorkSchedule& s, CivilDate date) {
  using namespace std::chrono;
  const weekday wd{sys_days{year_month_day{year{date.year}, month{date.month}, day{date.day}}}};
  const unsigned index = wd.iso_encoding() - 1;  // Monday 0 .. Sunday 6
  if (index >= s.work_days.size() || !s.work_days[index]) return 0.0;
  const int start = s.start_hour * 60 + s.start_minute;
  const int end = s.end_hour * 60 + s.end_minute;
  return static_cast<double>(end - start) / 60.0;
}

double get_scheduled_hours_today() {
  const auto today = parse_date_text(local_date_text(app_clock().now()));
  if (!today) return 0.0;
  return scheduled_hours_on(get_work_schedule(), *today);
}

}  // namespace orbanel
