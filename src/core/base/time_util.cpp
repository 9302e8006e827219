/*
 * Conversions between Instant, UTC text and local dates. wall_text prints a UTC instant in the
 * form YYYY-MM-DDTHH:MM:SS plus the shortest exact fraction; the to_* functions add "+00:00", "Z",
 * nothing, or a given offset. parse_rfc3339 reads that form back and keeps the offset it found.
 * The local-date functions go through the C library's time-zone rules: localtime_r, strftime and
 * mktime.
 */
#include "core/base/time_util.h"

#include <cstdio>
#include <ctime>

namespace orbanel {
namespace {

using namespace std::chrono;

// Uses the shortest of 3, 6 or 9 digits that is exact. Example: 120000000 ns gives ".120"; 5000
// gives ".000005"; 1500 gives ".000001500"; 0 gives nothing.
std::string fraction_text(long long nanos) {
  if (nanos == 0) return {};
  char buf[32];
  if (nanos % 1'000'000 == 0) {
    std::snprintf(buf, sizeof buf, ".%03lld", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    std::snprintf(buf, sizeof buf, ".%06lld", nanos / 1'000);
  } else {
    std::snprintf(buf, sizeof buf, ".%09lld", nanos);
  }
  return buf;
}

std::string wall_text(Instant t) {
  // floor rather than a cast, so an instant before 1970 still falls in its own day with a
  // non-negative time of day.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const auto in_day = t - day;
  const auto secs = floor<seconds>(in_day);
  const hh_mm_ss<seconds> hms{secs};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), static_cast<long long>(hms.hours().count()),
                static_cast<long long>(hms.minutes().count()), static_cast<long long>(hms.seconds().count()));
  return std::string(buf) + fraction_text((in_day - secs).count());
}

bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  // A field running past the end fails instead of reading out of range.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::string to_stored(Instant t) { return wall_text(t) + "+00:00"; }
std::string to_json_instant(Instant t) { return wall_text(t) + "Z"; }
std::string to_naive(Instant t) { return wall_text(t); }

std::string to_rfc3339_with_offset(Instant t, int offset_seconds) {
  const int abs_off = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  char buf[24];
  // The instant is shifted by the offset and printed as a wall time. Example: offset -18000 adds
  // "-05:00".
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_seconds < 0 ? '-' : '+', abs_off / 3600, (abs_off % 3600) / 60);
  return wall_text(t + seconds(offset_seconds)) + buf;
}

std::optional<CivilDate> parse_date_text(std::string_view s) {
  int y, m, d;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return std::nullopt;
  const year_month_day ymd{year{y}, month{unsigned(m)}, day{unsigned(d)}};
  // ok() refuses dates such as 2023-02-30 that have the right shape.
  if (!ymd.ok()) return std::nullopt;
  return CivilDate{y, unsigned(m), unsigned(d)};
}

std::optional<ParsedInstant> parse_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  if (s.size() < 20) return std::nullopt;
  const auto date = parse_date_text(s.substr(0, 10));
  if (!date) return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  int hh, mi, ss;
  if (!digits(s, 11, 2, hh) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, ss))
    return std::nullopt;
  // A seconds value of 60 is accepted for a leap second; the addition below carries it into the
  // next minute.
  if (hh > 23 || mi > 59 || ss > 60) return std::nullopt;
  size_t pos = 19;
  long long frac = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const size_t start = pos;
    int scale = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Only the first nine digits are kept, and later ones are read but dropped. Fewer digits are
      // padded below. Example: ".5" gives 500000000 ns.
      if (scale < 9) {
        frac = frac * 10 + (s[pos] - '0');
        ++scale;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    for (; scale < 9; ++scale) frac *= 10;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // Example: "+05:30" gives 19800, and the UTC instant is the local time minus that.
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // An Instant counts nanoseconds in 64 bits (the years 1677 to 2262); a text outside that
  // span is refused rather than overflowed.
  if (date->year < 1678 || date->year > 2261) return std::nullopt;
  const sys_days day = year_month_day{year{date->year}, month{date->month}, std::chrono::day{date->day}};
  const Instant local = day + hours(hh) + minutes(mi) + seconds(ss) + nanoseconds(frac);
  return ParsedInstant{local - seconds(offset), offset};
}

Instant parse_instant_or_epoch(std::string_view text) {
  const auto parsed = parse_rfc3339(text);
  return parsed ? parsed->utc : epoch();
}

std::string local_date_time_text(Instant t, std::string_view format) {
  const std::time_t secs = static_cast<std::time_t>(floor<seconds>(t).time_since_epoch().count());
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  const std::string fmt(format);
  // strftime returns 0 when the result does not fit in 64 bytes, and an empty string comes back.
  const size_t n = std::strftime(buf, sizeof buf, fmt.c_str(), &tm);
  return std::string(buf, n);
}

std::string local_date_text(Instant t) { return local_date_time_text(t, "%Y-%m-%d"); }

Instant local_midnight(CivilDate date) {
  std::tm tm{};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = int(date.month) - 1;
  tm.tm_mday = int(date.day);
  // -1 lets mktime decide whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return Instant{seconds(t)};
}

std::string date_text(std::chrono::sys_days day) {
  // The calendar date of a sys_days value, with no time zone applied.
  const std::chrono::year_month_day ymd{day};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}

}  // namespace orbanel
