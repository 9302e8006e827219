// Index-usable bounds on the stored start text for a run of local days. Put beside the exact
// date(timestamp_start, 'localtime') test, they let SQLite walk idx_activities_date over a few
// days and run the costly date() only for rows that can match, without changing which rows the
// exact test keeps.
#pragma once

#include <string>
#include <string_view>

#include "core/base/time_util.h"
#include "core/store/sqlite.h"

namespace orbanel {

// For the local days [first, first + days):
// - Every RFC 3339 text (any offset; 'T' or ' ' between date and time: SQLite's date() reads no
//   other separator) whose instant falls on those days lies inside [lower, upper). Written with
//   ' ', `lower` also lets in the 'T' texts of its whole date; those before `t_lower`
//   ([t_first_date, t_lower)) are turned away by comparison alone.
// - Written in UTC ("+00:00" or "Z") with 'T', such a text lies inside the much narrower
//   [utc_lower, utc_upper): the days themselves and a little slack for summer time.
struct StartTextBounds {
  std::string lower;
  std::string upper;
  std::string t_lower;
  std::string t_first_date;
  std::string utc_lower;
  std::string utc_upper;
};
[[nodiscard]] StartTextBounds start_text_bounds(CivilDate first, int days);
// The SQL of that pre-filter on `column` with its six bounds as ?n .. ?n+5, and their binding.
[[nodiscard]] std::string start_range_sql(std::string_view column, int first_param);
void bind_start_range(sqlite::Statement& stmt, const StartTextBounds& bounds, int first_param);

}  // namespace orbanel
