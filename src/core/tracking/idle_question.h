// The question put to the member on coming back from an idle stretch: "Has estado inactivo
// 23 min (10:05–10:28). ¿Qué hacías?". The monitor asks it; the page (or a notification, when
// the window is hidden) shows it; an answer turns the stored idle block into a rest, work away
// from the computer or a meeting. Unanswered, the block stays idle and the question lapses after
// five minutes.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/base/guarded.h"
#include "core/records/work_day.h"
#include "core/store/store.h"

namespace orbanel {

inline constexpr std::chrono::minutes IDLE_QUESTION_LIFETIME{5};

struct IdleQuestion {
  TimeSpan idle;  // the idle block as stored
  bool operator==(const IdleQuestion&) const = default;
};

// Replaces any earlier question: the stretch from `idle_start` to `back_at`, as the monitor
// stores it (its last four hours when longer).
void ask_about_idle(Instant idle_start, Instant back_at);
// The open question, or nothing once answered, dismissed or five minutes after the return.
[[nodiscard]] std::optional<IdleQuestion> pending_idle_question(Instant now);
void clear_idle_question();

// "Has estado inactivo 23 min (10:05–10:28). ¿Qué hacías?", in local time.
[[nodiscard]] std::string idle_question_text(const IdleQuestion& q);
// {"from", "to", "minutes", "text"}.
[[nodiscard]] Json to_json(const IdleQuestion& q);

// Files the open question's idle block as `answer` (with `client_id` for work away from the
// computer) and closes the question. Refused when no question is open.
[[nodiscard]] Result<void> answer_idle_question(Store& store, IdleAnswer answer,
                                                const std::optional<std::string>& client_id, Instant now);

}  // namespace orbanel
