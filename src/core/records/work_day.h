// The working day of one member on one local date, as the agency must keep it: when it started,
// when it ended, the pauses in between and the time worked, made from the tracked blocks and
// the member's corrections. One rule for the tracker and the server, so that both always show
// the same day.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/base/time_util.h"
#include "core/records/records.h"

namespace orbanel {

// The refusal of any correction of a month the agency has closed.
inline constexpr const char* MONTH_CLOSED_MESSAGE = "Este mes ya está cerrado";
// The refusal of a confirmation of a month the agency has not closed yet.
inline constexpr const char* MONTH_OPEN_MESSAGE = "Este mes aún no está cerrado";

// What a stretch of a tracked block was. A break is an idle stretch the member said was a rest.
enum class DayBlockKind { work, idle, rest };

// What the rule needs of a block: its span and what it was.
struct DayBlock {
  Instant start{};
  Instant end{};
  DayBlockKind kind = DayBlockKind::work;
};
// Idle blocks are idle, or a rest once the member has labelled them (lunch, a walk, a rest);
// everything else is work. (The tracker's store keeps the same rule in its `day_blocks` triggers.)
[[nodiscard]] DayBlock day_block(const Activity& a);
// The label of an idle block the member called a rest: the page's "Descanso" preset.
inline constexpr const char* REST_LABEL = "rest";

// What the member says an idle stretch was.
enum class IdleAnswer { rest, offline_work, meeting };

struct TimeSpan {
  Instant from{};
  Instant to{};
  bool operator==(const TimeSpan&) const = default;
};

// Why a pause is one: no input for the idle threshold, a rest the member declared, no tracking
// at all (the tracker paused or the computer off), or a pause the member added by a correction.
enum class PauseKind { idle, rest, untracked, added };
[[nodiscard]] std::string_view pause_kind_key(PauseKind kind);

struct Pause {
  TimeSpan span;
  PauseKind kind = PauseKind::idle;
  bool operator==(const Pause&) const = default;
};

enum class CorrectionField { start, end, pause };
[[nodiscard]] std::string_view correction_field_key(CorrectionField field);
[[nodiscard]] std::optional<CorrectionField> correction_field_from_key(std::string_view key);

// One change the member made to a day. Never edited, never removed: a later correction is laid
// over an earlier one. For the start and the end, `before` and `after` hold one instant (`from`
// = `to`) and nothing means "none"; for a pause, nothing before adds a pause and nothing after
// removes one.
struct DayCorrection {
  std::string id;
  std::string date;    // the local day it corrects, YYYY-MM-DD
  std::string author;  // who made it
  Instant made_at{};
  CorrectionField field = CorrectionField::start;
  std::optional<TimeSpan> before;
  std::optional<TimeSpan> after;
  std::string reason;
  bool operator==(const DayCorrection&) const = default;
};

// Who made a correction on the member's own device; the server knows the member by the device.
inline constexpr const char* MEMBER_AUTHOR = "member";

// A month the agency closed ("YYYY-MM"), and when: corrections of its days made after that are
// not part of the record (each side refuses them, and the rule ignores one that got through).
struct ClosedMonth {
  std::string month;
  Instant closed_at{};
  bool operator==(const ClosedMonth&) const = default;
};

// The member's word that a closed month's record is right.
struct MonthConfirmation {
  std::string month;
  Instant confirmed_at{};
  bool operator==(const MonthConfirmation&) const = default;
};

struct WorkDay {
  std::string date;
  std::optional<Instant> start;  // absent: no work that day
  std::optional<Instant> end;
  std::vector<Pause> pauses;  // in time order, inside [start, end], never overlapping
  std::int64_t worked_seconds = 0;
  std::vector<DayCorrection> corrections;  // the ones that count, in the order laid on
  bool operator==(const WorkDay&) const = default;
};

// The day rule. Of `blocks`, those whose start falls on the local date `date` are the day's (a
// block that crosses midnight stays with the day it began, as in the summaries); the others are
// ignored, so callers may pass a wider run. Work is the work blocks' time less any idle or rest
// block laid over it; the day starts with the first work and ends with the last. Between them,
// every stretch without work of at least `idle_threshold_seconds` is a pause (idle, rest, or
// untracked when no block covers it); a shorter one counts as worked. Then the day's
// corrections are laid on in the order they were made; worked time is the span from start to
// end less the pauses.
[[nodiscard]] WorkDay compute_work_day(std::string_view date, std::span<const DayBlock> blocks,
                                       std::int64_t idle_threshold_seconds,
                                       std::span<const DayCorrection> corrections = {},
                                       std::span<const ClosedMonth> closed = {});

// "2026-11" of "2026-11-03".
[[nodiscard]] std::string month_of(std::string_view date);
// MONTH_CLOSED_MESSAGE when `date` lies in a closed month.
[[nodiscard]] Result<void> refuse_if_closed(std::string_view date, std::span<const ClosedMonth> closed);
// Whether a correction, as the member asks for it, can be laid on `day`: a reason, a date that
// is the day's, a pause it changes that the day has, an end not before the start. The texts are
// the page's.
[[nodiscard]] Result<void> check_correction(const WorkDay& day, const DayCorrection& c);

[[nodiscard]] Json to_json(const TimeSpan& s);
[[nodiscard]] Json to_json(const Pause& p);
[[nodiscard]] Json to_json(const DayCorrection& c);
[[nodiscard]] Json to_json(const ClosedMonth& m);
[[nodiscard]] Json to_json(const WorkDay& d);
[[nodiscard]] Json to_json(const MonthConfirmation& m);
// The reading of a correction's JSON (the wire's and the page's form): the error names the key.
[[nodiscard]] Result<DayCorrection> day_correction_from_json(const Json& j);

}  // namespace orbanel
