#include "core/tracking/idle_question.h"

#include <algorithm>

namespace orbanel {
namespace {

Guarded<std::optional<IdleQuestion>> IDLE_QUESTION;

}  // namespace

void ask_about_idle(Instant idle_start, Instant back_at) {
  const Instant from = std::max(idle_start, back_at - std::chrono::seconds(MAX_BLOCK_SECONDS));
  std::lock_guard lock(IDLE_QUESTION.mutex);
  IDLE_QUESTION.value = IdleQuestion{{from, back_at}};
}

std::optional<IdleQuestion> pending_idle_question(Instant now) {
  std::lock_guard lock(IDLE_QUESTION.mutex);
  auto& q = IDLE_QUESTION.value;
  if (q && now - q->idle.to >= IDLE_QUESTION_LIFETIME) q.reset();
  return q;
}

void clear_idle_question() {
  std::lock_guard lock(IDLE_QUESTION.mutex);
  IDLE_QUESTION.value.reset();
}

std::string idle_question_text(const IdleQuestion& q) {
  const auto minutes = std::chrono::floor<std::chrono::minutes>(q.idle.to - q.idle.from).count();
  return "Has estado inactivo " + std::to_string(minutes) + " min (" + local_date_time_text(q.idle.from, "%H:%M") +
         "–" + local_date_time_text(q.idle.to, "%H:%M") + "). ¿Qué hacías?";
}

Json to_json(const IdleQuestion& q) {
  Json j = to_json(q.idle);
  j["minutes"] = std::chrono::floor<std::chrono::minutes>(q.idle.to - q.idle.from).count();
  j["text"] = idle_question_text(q);
  return j;
}

Result<void> answer_idle_question(Store& store, IdleAnswer answer, const std::optional<std::string>& client_id,
                                  Instant now) {
  const auto q = pending_idle_question(now);
  if (!q) return std::unexpected("La pregunta ya no está abierta");
  if (auto r = store.answer_idle_block(q->idle.to, answer, client_id); !r) return r;
  clear_idle_question();
  return {};
}

}  // namespace orbanel
