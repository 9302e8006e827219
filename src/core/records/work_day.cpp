/*
 * Builds one member's working day from tracked blocks and corrections, and reads and writes it and
 * its parts as JSON. compute_work_day keeps the blocks that start on the date, joins the work
 * spans and the away spans separately, subtracts the away time from the work, and takes the first
 * and last worked instants as start and end. Gaps between worked pieces that reach the threshold
 * become pauses, with kind_of_gap giving their kind. The counted corrections are then laid on in
 * the order they were made, with tidy after each, and worked seconds are the span less the pauses.
 * check_correction tests a request against a computed day, and day_correction_from_json reads one
 * back.
 */
#include "core/records/work_day.h"

#include <algorithm>
#include <chrono>

namespace orbanel {
namespace {

using std::chrono::seconds;

// Sorted spans with every overlap or touch joined.
std::vector<TimeSpan> joined(std::vector<TimeSpan> spans) {
  // Sorting by start lets one pass join everything, since each span only needs comparing with the
  // last joined one. For example, 9:00–10:00, 9:30–11:00 and 11:00–12:00 become 9:00–12:00,
  // because a span that only touches is joined too.
  std::ranges::sort(spans, {}, &TimeSpan::from);
  std::vector<TimeSpan> out;
  for (const TimeSpan& s : spans) {
    // The max keeps a span lying inside the last one from shortening it: 9:00–12:00 followed by
    // 10:00–11:00 stays 9:00–12:00.
    if (!out.empty() && s.from <= out.back().to) out.back().to = std::max(out.back().to, s.to);
    else out.push_back(s);
  }
  return out;
}

// `spans` (joined) less `holes` (joined).
std::vector<TimeSpan> without(const std::vector<TimeSpan>& spans, const std::vector<TimeSpan>& holes) {
  std::vector<TimeSpan> out;
  // Both inputs must be joined, so sorted and disjoint. Then h only moves forward: a hole that
  // ends at or before one span's start cannot reach any later span.
  std::size_t h = 0;
  for (TimeSpan s : spans) {
    while (h < holes.size() && holes[h].to <= s.from) ++h;
    // The loop reads ahead with k without moving h, because the last hole touched may also cover
    // the next span.
    for (std::size_t k = h; k < holes.size() && holes[k].from < s.to; ++k) {
      // Example: span 9:00–12:00 with holes 10:00–10:30 and 11:00–13:00 gives 9:00–10:00 and
      // 10:30–11:00. Then s.from moves to 13:00, so nothing of the span is left.
      if (holes[k].from > s.from) out.push_back({s.from, holes[k].from});
      s.from = std::max(s.from, holes[k].to);
    }
    // Keeps what remains after the last hole. This is the whole span when no hole reached it.
    if (s.from < s.to) out.push_back(s);
  }
  return out;
}

// Spans are half-open here, so two that only touch do not overlap.
bool overlaps(const TimeSpan& a, const TimeSpan& b) { return a.from < b.to && b.from < a.to; }

// A rest block wins over an idle one, so the first overlapping rest returns at once. If no idle or
// rest block overlaps the gap, nothing tracked it and it is untracked.
PauseKind kind_of_gap(const TimeSpan& gap, std::span<const DayBlock> day_blocks) {
  bool idle = false;
  for (const DayBlock& b : day_blocks) {
    if (b.kind == DayBlockKind::work || !overlaps(gap, {b.start, b.end})) continue;
    if (b.kind == DayBlockKind::rest) return PauseKind::rest;
    idle = true;
  }
  return idle ? PauseKind::idle : PauseKind::untracked;
}

// The pauses in time order, clipped to [start, end], without overlaps (the earlier one's kind
// stays where two meet).
std::vector<Pause> tidy(std::vector<Pause> pauses, Instant start, Instant end) {
  std::ranges::sort(pauses, {}, [](const Pause& p) { return p.span.from; });
  std::vector<Pause> out;
  for (Pause p : pauses) {
    p.span.from = std::max(p.span.from, start);
    p.span.to = std::min(p.span.to, end);
    // Drops a pause that lies wholly outside [start, end], or that is empty after clipping.
    if (p.span.from >= p.span.to) continue;
    // A pause that touches or overlaps the previous one is merged into it, and the merged pause
    // keeps the earlier one's kind.
    if (!out.empty() && p.span.from <= out.back().span.to) {
      out.back().span.to = std::max(out.back().span.to, p.span.to);
    } else {
      out.push_back(p);
    }
  }
  return out;
}

// A correction counts unless its month is closed and it was made strictly after the close. One
// made at the very instant of closing still counts.
bool counts(const DayCorrection& c, std::span<const ClosedMonth> closed) {
  const std::string month = month_of(c.date);
  for (const ClosedMonth& m : closed) {
    if (m.month == month && c.made_at > m.closed_at) return false;
  }
  return true;
}

// For start and end, a correction with no `after` leaves the field as it was.
void lay_on(WorkDay& day, const DayCorrection& c) {
  switch (c.field) {
    case CorrectionField::start:
      if (c.after) day.start = c.after->from;
      break;
    case CorrectionField::end:
      if (c.after) day.end = c.after->from;
      break;
    case CorrectionField::pause: {
      // The pause to change is found by an equal span, whatever its kind. With no match, an
      // `after` adds a new pause of kind added, and a correction with no `after` changes nothing.
      auto it = c.before ? std::ranges::find(day.pauses, *c.before, &Pause::span) : day.pauses.end();
      if (it != day.pauses.end()) {
        if (c.after) it->span = *c.after;
        else day.pauses.erase(it);
      } else if (c.after) {
        day.pauses.push_back({*c.after, PauseKind::added});
      }
      break;
    }
  }
}

}  // namespace

DayBlock day_block(const Activity& a) {
  DayBlockKind kind = DayBlockKind::work;
  // An idle activity with a custom_label set is a rest. Without a label it stays idle.
  if (a.is_idle) kind = a.custom_label ? DayBlockKind::rest : DayBlockKind::idle;
  return {a.timestamp_start, a.timestamp_end, kind};
}

std::string_view pause_kind_key(PauseKind kind) {
  switch (kind) {
    case PauseKind::idle: return "idle";
    case PauseKind::rest: return "break";
    case PauseKind::untracked: return "untracked";
    case PauseKind::added: return "added";
  }
  // Reached only by a value outside the enumerators.
  return "idle";
}

std::string_view correction_field_key(CorrectionField field) {
  switch (field) {
    case CorrectionField::start: return "start";
    case CorrectionField::end: return "end";
    case CorrectionField::pause: return "pause";
  }
  return "start";
}

std::optional<CorrectionField> correction_field_from_key(std::string_view key) {
  // Goes through correction_field_key, so the key read back is the same one written. An unknown
  // key gives nothing.
  for (CorrectionField f : {CorrectionField::start, CorrectionField::end, CorrectionField::pause}) {
    if (correction_field_key(f) == key) return f;
  }
  return std::nullopt;
}

// Takes the first seven characters; "2026-11-03" gives "2026-11".
std::string month_of(std::string_view date) { return std::string(date.substr(0, 7)); }

// Refuses any date in a closed month, whenever the request is made. By contrast, counts compares
// the correction's time with the closing time.
Result<void> refuse_if_closed(std::string_view date, std::span<const ClosedMonth> closed) {
  const std::string month = month_of(date);
  for (const ClosedMonth& m : closed) {
    if (m.month == month) return std::unexpected(MONTH_CLOSED_MESSAGE);
  }
  return {};
}

WorkDay compute_work_day(std::string_view date, std::span<const DayBlock> blocks, std::int64_t idle_threshold_seconds,
                         std::span<const DayCorrection> corrections, std::span<const ClosedMonth> closed) {
  WorkDay day;
  day.date = std::string(date);

  std::vector<DayBlock> own;
  std::vector<TimeSpan> work;
  std::vector<TimeSpan> away;
  for (const DayBlock& b : blocks) {
    // Empty or reversed blocks are dropped. A block is the day's when the local date of its start
    // is `date`.
    if (b.end <= b.start || local_date_text(b.start) != date) continue;
    own.push_back(b);
    (b.kind == DayBlockKind::work ? work : away).push_back({b.start, b.end});
  }
  const std::vector<TimeSpan> worked = without(joined(std::move(work)), joined(std::move(away)));
  // Without worked time, start and end stay absent and there are no pauses, unless a correction
  // sets them.
  if (!worked.empty()) {
    day.start = worked.front().from;
    day.end = worked.back().to;
    for (std::size_t i = 1; i < worked.size(); ++i) {
      const TimeSpan gap{worked[i - 1].to, worked[i].from};
      // With a threshold of 300, a 4-minute gap is not a pause, so it stays inside the worked
      // span. A 5-minute gap becomes a pause.
      if (gap.to - gap.from >= seconds(idle_threshold_seconds)) day.pauses.push_back({gap, kind_of_gap(gap, own)});
    }
  }

  std::vector<DayCorrection> mine;
  for (const DayCorrection& c : corrections) {
    if (c.date == date && counts(c, closed)) mine.push_back(c);
  }
  // Corrections made at the same instant are ordered by id, so every side lays them on in the same
  // order.
  std::ranges::stable_sort(mine, [](const DayCorrection& a, const DayCorrection& b) {
    return a.made_at != b.made_at ? a.made_at < b.made_at : a.id < b.id;
  });
  // Tidied after each, so that the next one finds the pauses as the member saw them.
  for (const DayCorrection& c : mine) {
    lay_on(day, c);
    // Tidying needs both ends. Without them, the pauses stay as they were laid.
    if (day.start && day.end) day.pauses = tidy(std::move(day.pauses), *day.start, *day.end);
  }
  day.corrections = std::move(mine);

  // A corrected start not before the end leaves worked_seconds at 0 and clears the pauses.
  if (day.start && day.end && *day.start < *day.end) {
    Nanos span = *day.end - *day.start;
    for (const Pause& p : day.pauses) span -= p.span.to - p.span.from;
    // For example, 9:00 to 17:00 with pauses of 30 and 15 minutes gives 7h15, which is 26100
    // seconds, floored to whole seconds.
    day.worked_seconds = std::chrono::floor<seconds>(span).count();
  } else {
    day.pauses.clear();
  }
  return day;
}

Result<void> check_correction(const WorkDay& day, const DayCorrection& c) {
  // Checks the request against the day as it was last computed. A closed month is left to
  // refuse_if_closed.
  if (c.date != day.date) return std::unexpected("La corrección no es de este día");
  if (c.reason.find_first_not_of(" \t\r\n") == std::string::npos) return std::unexpected("Indica el motivo");
  if (c.after && c.after->to < c.after->from) return std::unexpected("El final es anterior al inicio");
  switch (c.field) {
    case CorrectionField::start:
      if (!c.after) return std::unexpected("Indica la nueva hora");
      // An instant equal to the day's end is allowed. When the day has no end, any instant is
      // allowed.
      if (day.end && c.after->from > *day.end) return std::unexpected("El inicio es posterior al final");
      break;
    case CorrectionField::end:
      if (!c.after) return std::unexpected("Indica la nueva hora");
      if (day.start && c.after->from < *day.start) return std::unexpected("El final es anterior al inicio");
      break;
    case CorrectionField::pause:
      if (!c.before && !c.after) return std::unexpected("Indica la pausa");
      // `before` must equal the span of a pause the day still has, so a request made on a stale
      // view of the day is refused.
      if (c.before && std::ranges::find(day.pauses, *c.before, &Pause::span) == day.pauses.end()) {
        return std::unexpected("Esa pausa ya no está en el día");
      }
      break;
  }
  return {};
}

Json to_json(const TimeSpan& s) { return Json{{"from", to_json_instant(s.from)}, {"to", to_json_instant(s.to)}}; }

Json to_json(const Pause& p) {
  Json j = to_json(p.span);
  j["kind"] = pause_kind_key(p.kind);
  return j;
}

namespace {

// A start or end is one instant; a pause is a span.
Json correction_value(CorrectionField field, const std::optional<TimeSpan>& v) {
  // Start and end are written as the single instant in `from`, and a missing value as null.
  if (!v) return nullptr;
  if (field == CorrectionField::pause) return to_json(*v);
  return to_json_instant(v->from);
}

Result<std::optional<TimeSpan>> read_value(CorrectionField field, const Json& j, const char* key) {
  const auto it = j.find(key);
  // A missing or null key is no value, not an error: a pause correction may lack a before or an
  // after.
  if (it == j.end() || it->is_null()) return std::optional<TimeSpan>{};
  const auto instant = [&](const Json& v) -> std::optional<Instant> {
    if (!v.is_string()) return std::nullopt;
    const auto p = parse_rfc3339(v.get<std::string>());
    return p ? std::optional(p->utc) : std::nullopt;
  };
  if (field != CorrectionField::pause) {
    const auto t = instant(*it);
    if (!t) return std::unexpected(std::string(key) + " is not an RFC 3339 instant");
    // A start or end instant is held as a span with from equal to to, as the struct expects.
    return std::optional(TimeSpan{*t, *t});
  }
  if (!it->is_object() || !it->contains("from") || !it->contains("to")) {
    return std::unexpected(std::string(key) + " is not a span {from, to}");
  }
  const auto from = instant((*it)["from"]);
  const auto to = instant((*it)["to"]);
  if (!from || !to) return std::unexpected(std::string(key) + " is not a span of RFC 3339 instants");
  return std::optional(TimeSpan{*from, *to});
}

Result<std::string> read_text(const Json& j, const char* key) {
  const auto it = j.find(key);
  // A missing key and a non-string give the same error.
  if (it == j.end() || !it->is_string()) return std::unexpected(std::string(key) + " is not a text");
  return it->get<std::string>();
}

}  // namespace

Json to_json(const DayCorrection& c) {
  Json j;
  j["id"] = c.id;
  j["date"] = c.date;
  j["author"] = c.author;
  j["madeAt"] = to_json_instant(c.made_at);
  j["field"] = correction_field_key(c.field);
  j["before"] = correction_value(c.field, c.before);
  j["after"] = correction_value(c.field, c.after);
  j["reason"] = c.reason;
  return j;
}

Json to_json(const ClosedMonth& m) { return Json{{"month", m.month}, {"closedAt", to_json_instant(m.closed_at)}}; }

Json to_json(const MonthConfirmation& m) {
  return Json{{"month", m.month}, {"confirmedAt", to_json_instant(m.confirmed_at)}};
}

Json to_json(const WorkDay& d) {
  Json j;
  j["date"] = d.date;
  j["start"] = d.start ? Json(to_json_instant(*d.start)) : Json(nullptr);
  j["end"] = d.end ? Json(to_json_instant(*d.end)) : Json(nullptr);
  j["pauses"] = to_json(d.pauses);
  j["workedSeconds"] = d.worked_seconds;
  j["corrections"] = to_json(d.corrections);
  return j;
}

Result<DayCorrection> day_correction_from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("a correction is not an object");
  DayCorrection c;
  // The four required texts are read in turn, and the first one that fails is the error returned.
  for (auto [key, out] : {std::pair{"id", &c.id}, {"date", &c.date}, {"author", &c.author}, {"reason", &c.reason}}) {
    auto v = read_text(j, key);
    if (!v) return std::unexpected(v.error());
    *out = std::move(*v);
  }
  // Only the id must be non-empty; the author and the reason may be empty here.
  if (c.id.empty()) return std::unexpected("id is empty");
  if (!parse_date_text(c.date)) return std::unexpected("date is not a date like 2025-03-14");
  const auto made = read_text(j, "madeAt");
  // A missing madeAt and a badly formed one give the same error.
  const auto made_at = made ? parse_rfc3339(*made) : std::nullopt;
  if (!made_at) return std::unexpected("madeAt is not an RFC 3339 instant");
  c.made_at = made_at->utc;
  const auto field_text = read_text(j, "field");
  const auto field = field_text ? correction_field_from_key(*field_text) : std::nullopt;
  if (!field) return std::unexpected("field is not start, end or pause");
  c.field = *field;
  // The values are read only after the field is known, because the field decides whether each is
  // an instant or a span.
  auto before = read_value(c.field, j, "before");
  if (!before) return std::unexpected(before.error());
  auto after = read_value(c.field, j, "after");
  if (!after) return std::unexpected(after.error());
  c.before = *before;
  c.after = *after;
  return c;
}

}  // namespace orbanel
