// Index-usable bounds on the stored start text for a run of local days. Put beside the exact
// date(timestamp_start, 'localtime') test, they let SQLite walk idx_activities_date over a few
// days and run the costly date() only for rows that can match, without changing which rows the
// exact test keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

namespace orbanel {

// Tells which local day a stored start text falls on without asking SQLite's date(text,
// 'localtime'), which costs more than the rest of a summary's pass over a month's rows. It
// answers only where its answer cannot differ from date()'s: the store's own UTC form
// (YYYY-MM-DDTHH:MM:SS, an optional fraction, then +00:00 or Z) with valid fields, in the years
// SQLite hands to the C library as they are (1971 to 2037), and at least two seconds away from
// any local midnight and any change of the zone's offset (where SQLite's rounding of fractional
// seconds could tip the result). For every other text it answers nothing and the caller asks
// SQLite.
class LocalDayFinder {
 public:
  // For the local days [first, first + days).
  LocalDayFinder(CivilDate first, int days);
  // The day of `text` counted from `first` (negative or beyond the range for texts outside it),
  // or nothing when date() must decide.
  [[nodiscard]] std::optional<long> day_index(std::string_view text) const;

 private:
  struct Span {
    std::int64_t from;    // first second (UTC) with this offset
    std::int64_t offset;  // local wall time minus UTC, seconds
  };
  std::int64_t first_day_ = 0;  // days since 1970-01-01 of `first`
  std::int64_t scan_from_ = 0;  // the seconds [scan_from_, scan_to_) have known offsets
  std::int64_t scan_to_ = 0;
  std::vector<Span> spans_;  // ascending; empty when the finder never answers
};

}  // namespace orbanel
