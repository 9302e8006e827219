#include "core/store/day_range.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace orbanel {

namespace {

// A wall time as text with the separator `sep`. ' ' sorts before 'T', so a lower bound written
// with ' ' comes before every text of that wall time; SQLite's date() reads no 't', so an upper
// bound written with 'T' and a trailing '~' comes after every text of that wall time it can match.
std::string wall_bound(Instant t, char sep, bool upper) {
  std::string s = to_naive(upper ? std::chrono::ceil<std::chrono::seconds>(t)
                                 : std::chrono::floor<std::chrono::seconds>(t));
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
                    wall_bound(from - any_offset, 'T', false), "",
                    wall_bound(from - dst_slack, 'T', false),  wall_bound(to + dst_slack, 'T', true)};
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

namespace {

constexpr std::int64_t DAY_SECONDS = 86400;
// The finder's scan costs one C library call per hour of the range; longer ranges go to date().
constexpr int MAX_FINDER_DAYS = 400;
// No zone changes its offset twice within an hour, so hourly looks find every change.
constexpr std::int64_t SCAN_STEP = 3600;
// Closer than this to a midnight or an offset change, date()'s rounding decides.
constexpr std::int64_t MARGIN = 2;

std::int64_t day_number(std::chrono::sys_days d) { return d.time_since_epoch().count(); }

// The zone's offset at `t` as SQLite derives it: the C library's local wall time read as if it
// were UTC, minus `t`.
std::optional<std::int64_t> offset_at(std::int64_t t) {
  const auto tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return std::nullopt;
  return static_cast<std::int64_t>(timegm(&tm)) - t;
}

int digits(std::string_view s, std::size_t pos, std::size_t n) {
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

LocalDayFinder::LocalDayFinder(CivilDate first, int days) {
  using namespace std::chrono;
  const year_month_day ymd{year{first.year}, month{first.month}, day{first.day}};
  if (!ymd.ok() || days <= 0 || days > MAX_FINDER_DAYS) return;
  first_day_ = day_number(sys_days{ymd});
  // Every instant whose local date can lie in the range (offsets reach +-26 h).
  const std::int64_t from = (first_day_ - 2) * DAY_SECONDS;
  const std::int64_t to = (first_day_ + days + 2) * DAY_SECONDS;
  // SQLite maps instants outside these years to others before asking the C library.
  if (from < day_number(sys_days{1971y / January / 1}) * DAY_SECONDS ||
      to > day_number(sys_days{2038y / January / 1}) * DAY_SECONDS)
    return;
  std::vector<Span> spans;
  const auto start = offset_at(from);
  if (!start) return;
  spans.push_back({from, *start});
  for (std::int64_t prev = from; prev < to;) {
    const std::int64_t at = std::min(prev + SCAN_STEP, to);
    const auto offset = offset_at(at);
    if (!offset) return;
    // Each change between the two looks: the first second with another offset.
    while (*offset != spans.back().offset) {
      std::int64_t lo = std::max(prev, spans.back().from), hi = at;
      while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        const auto o = offset_at(mid);
        if (!o) return;
        (*o == spans.back().offset ? lo : hi) = mid;
      }
      const auto changed = offset_at(hi);
      if (!changed) return;
      spans.push_back({hi, *changed});
    }
    prev = at;
  }
  scan_from_ = from;
  scan_to_ = to;
  spans_ = std::move(spans);
}

std::optional<long> LocalDayFinder::day_index(std::string_view s) const {
  using namespace std::chrono;
  if (spans_.empty() || s.size() < 20) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59)
    return std::nullopt;
  std::size_t i = 19;
  if (s[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == fraction) return std::nullopt;
  }
  const std::string_view zone = s.substr(i);
  if (zone != "+00:00" && zone != "Z") return std::nullopt;
  const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  if (!ymd.ok()) return std::nullopt;
  // The whole second; a fraction may carry the instant up to one second later.
  const std::int64_t t = day_number(sys_days{ymd}) * DAY_SECONDS + h * 3600 + mi * 60 + sec;
  if (t < scan_from_ + MARGIN || t + MARGIN >= scan_to_) return std::nullopt;
  auto next = std::upper_bound(spans_.begin(), spans_.end(), t,
                               [](std::int64_t v, const Span& sp) { return v < sp.from; });
  const Span& span = *std::prev(next);
  if (t - span.from < MARGIN || (next != spans_.end() && next->from - t <= MARGIN)) return std::nullopt;
  const std::int64_t local = t + span.offset;
  const std::int64_t of_day = local - floor_div(local, DAY_SECONDS) * DAY_SECONDS;
  if (of_day < MARGIN || of_day > DAY_SECONDS - 1 - MARGIN) return std::nullopt;
  return static_cast<long>(floor_div(local, DAY_SECONDS) - first_day_);
}

}  // namespace orbanel
