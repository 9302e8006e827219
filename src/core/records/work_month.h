// A member's month of working days, as the member and the agency receive it: every calendar day
// with its scheduled time, the month's totals, its corrections and the member's confirmation,
// and its CSV. The tracker and the server both build the member's copy here, so that the two
// copies are the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/records/work_day.h"

namespace orbanel {

struct WorkMonthDay {
  WorkDay day;
  std::int64_t scheduled_seconds = 0;
  // Worked time beyond the scheduled time; never negative.
  std::int64_t extra_seconds = 0;
  bool operator==(const WorkMonthDay&) const = default;
};

struct WorkMonth {
  std::string month;               // YYYY-MM
  std::string member;              // the member's name as the agency knows it; empty on the member's device
  std::vector<WorkMonthDay> days;  // every day of the month, in order
  std::int64_t worked_seconds = 0;
  std::int64_t scheduled_seconds = 0;
  std::int64_t extra_seconds = 0;
  std::optional<ClosedMonth> closed;
  std::optional<MonthConfirmation> confirmation;
  bool operator==(const WorkMonth&) const = default;
};

// Every date of a month, "YYYY-MM-DD", in order; nothing for a month outside 1 to 12.
[[nodiscard]] std::vector<std::string> month_dates(int year, unsigned month);
// "YYYY-MM" and its parts, or nothing when the text is no such month.
[[nodiscard]] std::optional<std::pair<int, unsigned>> parse_month_text(std::string_view text);

// The month from its days (each with its scheduled seconds) and the totals they add up to.
[[nodiscard]] WorkMonth make_work_month(std::string month, std::string member,
                                        std::vector<std::pair<WorkDay, std::int64_t>> days_with_schedule,
                                        std::optional<ClosedMonth> closed,
                                        std::optional<MonthConfirmation> confirmation);

[[nodiscard]] Json to_json(const WorkMonthDay& d);
[[nodiscard]] Json to_json(const WorkMonth& m);

// The month as CSV (comma-separated, CRLF line ends, UTF-8), times in the local time zone:
// a heading, one row per day (date, start, end, pauses, worked, scheduled, extra; durations as
// H:MM), the totals, every correction with its reason, and the confirmation. A free-text cell
// that a spreadsheet would run as a formula is written with a leading apostrophe.
[[nodiscard]] std::string work_month_csv(const WorkMonth& m);

}  // namespace orbanel
