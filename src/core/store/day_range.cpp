#include "core/store/day_range.h"

#include <chrono>

namespace orbanel {

namespace {

// A wall time as text with the separator `sep`. ' ' sorts before 'T', so a lower bound written
// with ' ' comes before every text of that wall time; SQLite's date() reads no 't', so an upper
// bound written with 'T' and a trailing '~' comes after every text of that wall time it can match.
std::string wall_bound(Instant t, char sep, bool upper) {
  std::string s = to_naive(upper ? std::chrono::ceil<std::chrono::seconds>(t) : std::chrono::floor<std::chrono::seconds>(t));
  s[10] = sep;
  return upper ? s + "~" : s;
}

// Bounds from calendar dates alone, for days whose instants the nanosecond clock cannot hold
// (it spans the years 1677 to 2262): a text's written date lies within two days of the local
// date of its instant, so three days on each side keep every match.
StartTextBounds civil_start_bounds(std::chrono::sys_days first_day, int days) {
  using namespace std::chrono;
  // "" sorts before every text and "~" after every text with a four-digit year.
  const auto text = [](sys_days d) {
    const year_month_day ymd{d};
    if (int(ymd.year()) < 0) return std::string();
    if (int(ymd.year()) > 9999) return std::string("~");
    return date_text(d);
  };
  const std::string lower = text(first_day - std::chrono::days{3});
  const std::string upper = text(first_day + std::chrono::days{days + 3});
  // The narrow window is the whole range, and nothing is turned away by comparison.
  return {lower, upper, lower, lower, lower, upper};
}

}  // namespace

StartTextBounds start_text_bounds(CivilDate first, int days) {
  using namespace std::chrono;
  const sys_days first_day = year_month_day{year{first.year}, month{first.month}, day{first.day}};
  const year_month_day last{first_day + std::chrono::days{days}};
  if (first.year < 1700 || int(last.year()) > 2200) return civil_start_bounds(first_day, days);
  const Instant from = local_midnight(first);
  const Instant to = local_midnight(CivilDate{int(last.year()), unsigned(last.month()), unsigned(last.day())});
  // Offsets reach +-23:59; mktime may place a midnight that does not exist an hour off.
  const auto any_offset = hours(26);
  const auto dst_slack = hours(2);
  StartTextBounds b{wall_bound(from - any_offset, ' ', false), wall_bound(to + any_offset, 'T', true),
                    wall_bound(from - any_offset, 'T', false), "", wall_bound(from - dst_slack, 'T', false),
                    wall_bound(to + dst_slack, 'T', true)};
  b.t_first_date = b.t_lower.substr(0, 11);  // "YYYY-MM-DDT"
  return b;
}

std::string start_range_sql(std::string_view column, int n) {
  const std::string c(column);
  auto p = [&](int i) { return std::string("?").append(std::to_string(n + i)); };
  // A row goes on to the exact test when it is inside the narrow window (most rows of a day: two
  // comparisons), or, unless it is a 'T' text of the first date before the wall-time window, when
  // it is not written in UTC with 'T' (one pattern each; LIKE ignores case, and 't' texts never
  // match anyway).
  return c + " >= " + p(0) + " AND " + c + " < " + p(1) + " AND (" + c + " >= " + p(4) + " AND " + c + " < " + p(5) +
         " OR NOT (" + c + " >= " + p(3) + " AND " + c + " < " + p(2) + ") AND NOT (" + c +
         " LIKE '__________T%+00:00' OR " + c + " LIKE '__________T%z'))";
}

void bind_start_range(sqlite::Statement& stmt, const StartTextBounds& b, int n) {
  stmt.bind(n, b.lower).bind(n + 1, b.upper).bind(n + 2, b.t_lower).bind(n + 3, b.t_first_date);
  stmt.bind(n + 4, b.utc_lower).bind(n + 5, b.utc_upper);
}

}  // namespace orbanel
