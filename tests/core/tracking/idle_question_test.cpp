// The question after an idle stretch and what each answer makes of the stored idle block.
#include "core/tracking/idle_question.h"

#include <gtest/gtest.h>

#include "core/store/store.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

using test::exec_sql;

Instant at(const char* text) { return parse_rfc3339(text)->utc; }

class IdleQuestionTest : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    fresh_store();
  }
  void fresh_store() {
    dir_ = std::make_unique<test::TempDir>();
    test::open_fresh_store(*dir_);
    clear_idle_question();
    // Window time checkpointed until 10:08 while the member had already left at 10:00; back at
    // 10:30.
    exec_sql(
        "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, window_title, "
        "category, client_id, is_idle) VALUES "
        "('w', '2026-11-03T09:00:00+00:00', '2026-11-03T10:08:00+00:00', 4080, 'Code', 'a.txt', 'development', "
        "NULL, 0), ('i', '2026-11-03T10:00:00+00:00', '2026-11-03T10:30:00+00:00', 1800, 'Descanso', 'Inactivo', "
        "'idle', NULL, 1)");
    exec_sql("INSERT INTO clients (id, name) VALUES ('acme', 'Acme')");
  }
  void TearDown() override {
    clear_idle_question();
    ::unsetenv("TZ");
    ::tzset();
  }
  Activity idle_row() { return test::test_store().get_activities("2026-11-03")->at(1); }

  std::unique_ptr<test::TempDir> dir_;
};

TEST_F(IdleQuestionTest, AskedOnReturnAndGoneFiveMinutesLater) {
  ask_about_idle(at("2026-11-03T10:00:00Z"), at("2026-11-03T10:30:00Z"));
  const auto q = pending_idle_question(at("2026-11-03T10:34:59Z"));
  ASSERT_TRUE(q);
  EXPECT_EQ(to_json(*q), Json::parse(R"({"from":"2026-11-03T10:00:00Z","to":"2026-11-03T10:30:00Z","minutes":30,
    "text":"Has estado inactivo 30 min (11:00–11:30). ¿Qué hacías?"})"));
  EXPECT_EQ(pending_idle_question(at("2026-11-03T10:35:00Z")), std::nullopt);
  EXPECT_EQ(pending_idle_question(at("2026-11-03T10:34:59Z")), std::nullopt) << "a lapsed question stays gone";

  // A stretch longer than the stored block's four hours asks about what was stored.
  ask_about_idle(at("2026-11-03T02:00:00Z"), at("2026-11-03T10:30:00Z"));
  EXPECT_EQ(pending_idle_question(at("2026-11-03T10:30:00Z"))->idle.from, at("2026-11-03T06:30:00Z"));
}

TEST_F(IdleQuestionTest, EachAnswerFilesTheIdleBlock) {
  struct Row {
    const char* name;
    IdleAnswer answer;
    std::optional<std::string> client;
    Activity want;  // only the fields an answer changes are set
  };
  Activity rest = idle_row();
  rest.custom_label = "rest";
  Activity work = idle_row();
  work.is_idle = false;
  work.app_name = "Trabajo sin ordenador";
  work.window_title = "";
  work.category = "offline_work";
  work.client_id = "acme";
  work.confidence_score = 1.0;
  work.timestamp_start = at("2026-11-03T10:08:00Z");  // after the window time already stored
  work.duration_seconds = 22 * 60;
  Activity meeting = work;
  meeting.app_name = "Reunión";
  meeting.category = "meeting";
  meeting.client_id = std::nullopt;
  meeting.is_meeting = true;
  const Row rows[] = {
      {"Descanso", IdleAnswer::rest, std::nullopt, rest},
      {"Trabajo sin ordenador", IdleAnswer::offline_work, "acme", work},
      {"Reunión", IdleAnswer::meeting, "acme", meeting},
  };
  for (Row row : rows) {
    SCOPED_TRACE(row.name);
    fresh_store();
    ask_about_idle(at("2026-11-03T10:00:00Z"), at("2026-11-03T10:30:00Z"));
    ASSERT_TRUE(answer_idle_question(test::test_store(), row.answer, row.client, at("2026-11-03T10:31:00Z")));
    row.want.manually_corrected = true;
    row.want.synced = false;
    EXPECT_EQ(idle_row(), row.want);
    EXPECT_EQ(pending_idle_question(at("2026-11-03T10:31:00Z")), std::nullopt);
    EXPECT_EQ(answer_idle_question(test::test_store(), row.answer, row.client, at("2026-11-03T10:31:00Z")),
              std::unexpected(std::string("La pregunta ya no está abierta")));
  }
  // Worked time now runs through the stretch: no pause is left in the day.
  EXPECT_EQ(test::test_store().get_work_day("2026-11-03")->pauses, std::vector<Pause>{});
}

}  // namespace
}  // namespace orbanel
