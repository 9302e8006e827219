/*
 * Assembles a member's month from computed days and writes it as JSON and as CSV. make_work_month
 * adds up the worked, scheduled and extra seconds of each day. work_month_csv writes a heading,
 * one row per day, the totals, the corrections, and the close and confirmation lines. It builds
 * every line through row and cell. clock_time marks a time that falls on another local date than
 * the row's day. month_dates and parse_month_text turn month text into the dates of the month.
 */
#include "core/records/work_month.h"

#include <chrono>
#include <cstdio>

#include "core/base/text_util.h"

namespace orbanel {
namespace {

std::string hours_minutes(std::int64_t seconds) {
  const char* sign = seconds < 0 ? "-" : "";
  // Cuts seconds down to whole minutes before splitting them into hours, and puts the sign in
  // front of the result: 3725 gives "1:02".
  const std::int64_t m = (seconds < 0 ? -seconds : seconds) / 60;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld", sign, static_cast<long long>(m / 60), static_cast<long long>(m % 60));
  return buf;
}

// The local wall time, with the days it lies past `date` when it is not on it ("00:20 (+1)").
std::string clock_time(Instant t, const std::string& date) {
  std::string out = local_date_time_text(t, "%H:%M");
  const auto on = parse_date_text(local_date_text(t));
  const auto of = parse_date_text(date);
  if (on && of) {
    using namespace std::chrono;
    // The difference in whole days between the time's local date and the row's date. A pause
    // ending at 00:20 the next day shows "00:20 (+1)". A negative count gets its minus from
    // to_string. If either date fails to parse, the plain time is returned.
    const auto days =
        (sys_days{year{on->year} / on->month / on->day} - sys_days{year{of->year} / of->month / of->day}).count();
    if (days != 0) out += " (" + std::string(days > 0 ? "+" : "") + std::to_string(days) + ")";
  }
  return out;
}

std::string span_text(const TimeSpan& s, const std::string& date) {
  return clock_time(s.from, date) + "–" + clock_time(s.to, date);
}

std::string_view pause_label(PauseKind kind) {
  switch (kind) {
    case PauseKind::idle: return "Inactivo";
    case PauseKind::rest: return "Descanso";
    case PauseKind::untracked: return "Sin registro";
    case PauseKind::added: return "Añadida";
  }
  return "";
}

std::string_view field_label(CorrectionField field) {
  switch (field) {
    case CorrectionField::start: return "Inicio";
    case CorrectionField::end: return "Fin";
    case CorrectionField::pause: return "Pausa";
  }
  return "";
}

std::string correction_value(const DayCorrection& c, const std::optional<TimeSpan>& v) {
  if (!v) return "";
  // A pause shows its span, while a start or end shows only its instant. A missing value gives an
  // empty cell.
  return c.field == CorrectionField::pause ? span_text(*v, c.date) : clock_time(v->from, c.date);
}

// One CSV cell: a text a spreadsheet would take for a formula starts with an apostrophe.
std::string cell(std::string_view text) {
  std::string s(text);
  // A leading '-' is prefixed too, so a negative duration such as "-1:00" is written as "'-1:00".
  if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r')) {
    s.insert(0, "'");
  }
  return csv_field(s, ',');
}

// Every cell goes through cell, with commas between the cells and CRLF at the end of the row.
void row(std::string& out, std::initializer_list<std::string_view> cells) {
  bool first = true;
  for (std::string_view c : cells) {
    if (!first) out += ',';
    out += cell(c);
    first = false;
  }
  out += "\r\n";
}

}  // namespace

std::vector<std::string> month_dates(int y, unsigned m) {
  using namespace std::chrono;
  std::vector<std::string> out;
  if (m < 1 || m > 12) return out;
  const year_month ym{year{y}, month{m}};
  // Takes the day count from the month's last day, so February 2024 gives 29 dates.
  const unsigned days = unsigned(year_month_day_last{ym / last}.day());
  for (unsigned d = 1; d <= days; ++d) out.push_back(date_text(sys_days{ym / day{d}}));
  return out;
}

std::optional<std::pair<int, unsigned>> parse_month_text(std::string_view text) {
  if (text.size() != 7) return std::nullopt;
  // Reuses the date parser by appending "-01": "2026-11" gives 2026 and 11. The length check
  // refuses shorter and longer texts.
  const auto date = parse_date_text(std::string(text) + "-01");
  if (!date) return std::nullopt;
  return std::pair{date->year, date->month};
}

WorkMonth make_work_month(std::string month, std::string member,
                          std::vector<std::pair<WorkDay, std::int64_t>> days_with_schedule,
                          std::optional<ClosedMonth> closed, std::optional<MonthConfirmation> confirmation) {
  WorkMonth m{std::move(month), std::move(member), {}, 0, 0, 0, std::move(closed), std::move(confirmation)};
  for (auto& [day, scheduled] : days_with_schedule) {
    // Extra time is clipped at zero for each day, so a short day does not cancel another day's
    // extra. With days of 9h and 6h worked against 8h each, the month has 1h of extra time,
    // although it worked 1h less than scheduled.
    const std::int64_t extra = std::max<std::int64_t>(0, day.worked_seconds - scheduled);
    m.worked_seconds += day.worked_seconds;
    m.scheduled_seconds += scheduled;
    m.extra_seconds += extra;
    // The days are moved out of `days_with_schedule`.
    m.days.push_back({std::move(day), scheduled, extra});
  }
  return m;
}

Json to_json(const WorkMonthDay& d) {
  Json j = to_json(d.day);
  j["scheduledSeconds"] = d.scheduled_seconds;
  j["extraSeconds"] = d.extra_seconds;
  return j;
}

Json to_json(const WorkMonth& m) {
  Json j;
  j["month"] = m.month;
  j["member"] = m.member;
  j["days"] = to_json(m.days);
  j["workedSeconds"] = m.worked_seconds;
  j["scheduledSeconds"] = m.scheduled_seconds;
  j["extraSeconds"] = m.extra_seconds;
  j["closed"] = m.closed ? to_json(*m.closed) : Json(nullptr);
  j["confirmation"] = m.confirmation ? to_json(*m.confirmation) : Json(nullptr);
  return j;
}

std::string work_month_csv(const WorkMonth& m) {
  std::string out;
  row(out, {"Registro de jornada", m.month, m.member});
  row(out, {"Fecha", "Inicio", "Fin", "Pausas", "Trabajado", "Previsto", "Extra"});
  for (const WorkMonthDay& d : m.days) {
    const WorkDay& day = d.day;
    std::string pauses;
    for (const Pause& p : day.pauses) {
      if (!pauses.empty()) pauses += "; ";
      pauses += span_text(p.span, day.date) + " " + std::string(pause_label(p.kind));
    }
    // A day without work gets empty start and end cells.
    row(out, {day.date, day.start ? clock_time(*day.start, day.date) : "",
              day.end ? clock_time(*day.end, day.date) : "", pauses, hours_minutes(day.worked_seconds),
              hours_minutes(d.scheduled_seconds), hours_minutes(d.extra_seconds)});
  }
  row(out, {"Total", "", "", "", hours_minutes(m.worked_seconds), hours_minutes(m.scheduled_seconds),
            hours_minutes(m.extra_seconds)});
  out += "\r\n";
  row(out, {"Correcciones"});
  row(out, {"Día", "Hecha", "Por", "Qué", "Antes", "Después", "Motivo"});
  // Lists the corrections day by day, and within each day in the order they were laid on.
  for (const WorkMonthDay& d : m.days) {
    for (const DayCorrection& c : d.day.corrections) {
      row(out, {c.date, local_date_time_text(c.made_at, "%Y-%m-%d %H:%M"), c.author, field_label(c.field),
                correction_value(c, c.before), correction_value(c, c.after), c.reason});
    }
  }
  out += "\r\n";
  // When the month is not closed, the line reads "Mes abierto".
  row(out, {"Cierre", m.closed ? local_date_time_text(m.closed->closed_at, "%Y-%m-%d %H:%M") : "Mes abierto"});
  row(out, {"Confirmación",
            m.confirmation ? local_date_time_text(m.confirmation->confirmed_at, "%Y-%m-%d %H:%M") : "Sin confirmar"});
  return out;
}

}  // namespace orbanel
