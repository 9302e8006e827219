// Instants and their text forms. Every instant in the core is a UTC time point with nanoseconds.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orbanel {

using Nanos = std::chrono::nanoseconds;
using Instant = std::chrono::sys_time<Nanos>;

// The store's form: 2025-03-14T09:30:05.250+00:00 (fraction only when non-zero, 3/6/9 digits).
[[nodiscard]] std::string to_stored(Instant t);
// The form sent to the page and the server: 2025-03-14T09:30:05.250Z.
[[nodiscard]] std::string to_json_instant(Instant t);
// The UTC date and time without any zone suffix: 2025-03-14T09:30:05.250.
[[nodiscard]] std::string to_naive(Instant t);
// The wall time of `t` in a fixed offset, with that offset written as +HH:MM / -HH:MM.
[[nodiscard]] std::string to_rfc3339_with_offset(Instant t, int offset_seconds);

struct ParsedInstant {
  Instant utc;
  int offset_seconds = 0;  // the offset the text was written in
};

// Accepts any RFC 3339 date-time ('T', 't' or ' ' between date and time; 'Z', 'z' or +-HH:MM).
[[nodiscard]] std::optional<ParsedInstant> parse_rfc3339(std::string_view text);
// Readers of stored rows never fail on a bad instant: it reads as 1970-01-01T00:00:00Z.
[[nodiscard]] Instant parse_instant_or_epoch(std::string_view text);

// A calendar day as the date text every per-day query takes: 2025-03-14 (years 0 to 9999).
[[nodiscard]] std::string date_text(std::chrono::sys_days day);
// The local calendar date of an instant in the machine's time zone: 2025-03-14.
[[nodiscard]] std::string local_date_text(Instant t);
// The local date and time, for file names: 2025-03-14_09-30-05.
[[nodiscard]] std::string local_date_time_text(Instant t, std::string_view format);

// A strict YYYY-MM-DD calendar date.
struct CivilDate {
  int year;
  unsigned month;
  unsigned day;
};
[[nodiscard]] std::optional<CivilDate> parse_date_text(std::string_view text);

// UTC instant of local midnight at the start of a local date (handles DST through mktime).
[[nodiscard]] Instant local_midnight(CivilDate date);

[[nodiscard]] inline Instant epoch() { return Instant{}; }

}  // namespace orbanel
