// The working-day record's tables on a real store: corrections only ever added, closed months
// refusing them, the day made from the stored blocks, and the upload marks.
#include <gtest/gtest.h>

#include "core/store/store.h"
#include "support/in_madrid.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

using test::exec_sql;

// Parses an RFC 3339 text and keeps its UTC instant; the parse result is dereferenced unchecked,
// so every text given here must parse.
Instant at(const char* text) { return parse_rfc3339(text)->utc; }

// Builds a correction of the start field for `date`, made by "member" at `made_at`, with no old
// value and a zero-length span at `to` as the new start.
DayCorrection start_moved(const char* id, const char* date, const char* made_at, const char* to) {
  return {id,
          date,
          "member",
          at(made_at),
          CorrectionField::start,
          std::nullopt,
          TimeSpan{at(to), at(to)},
          "Trabajé sin ordenador"};
}

class WorkDays : public test::InMadrid {
 protected:
  // InMadrid's setup runs first, so the fresh store opens with it in effect; dir_ keeps the
  // store's files for the whole test.
  void SetUp() override {
    InMadrid::SetUp();
    test::open_fresh_store(dir_);
  }
  test::TempDir dir_;
};

TEST_F(WorkDays, ACorrectionIsNeverChangedNorRemoved) {
  Store& store = test::test_store();
  const DayCorrection c = start_moved("c1", "2026-11-03", "2026-11-03T18:00:00Z", "2026-11-03T07:00:00Z");
  ASSERT_TRUE(store.add_day_correction(c));
  // A second add with the same id fails instead of overwriting, so a correction's id names it for
  // good.
  EXPECT_FALSE(store.add_day_correction(c)) << "the same id twice would replace the first";
  // Plain SQL against the table is refused with the store's own messages; the read below shows c
  // is still whole afterwards.
  EXPECT_EQ(store.run_sql("UPDATE day_corrections SET reason = 'otra cosa'"),
            std::unexpected(std::string("a correction is never changed")));
  EXPECT_EQ(store.run_sql("DELETE FROM day_corrections"),
            std::unexpected(std::string("a correction is never removed")));
  EXPECT_EQ(store.get_day_corrections("2026-11-01", "2026-11-30"), std::vector{c});

  // Only its upload mark moves.
  EXPECT_EQ(store.get_unsynced_corrections(10), std::vector{c});
  // The upload mark is kept apart from the correction: after marking "c1" it leaves the unsynced
  // list yet stays readable unchanged.
  ASSERT_TRUE(store.mark_corrections_synced({"c1"}));
  EXPECT_EQ(store.get_unsynced_corrections(10), std::vector<DayCorrection>{});
}

TEST_F(WorkDays, AClosedMonthRefusesCorrectionsUntilTheServerReopensIt) {
  Store& store = test::test_store();
  // November is closed, so a correction for 2026-11-03 is refused; one for 2026-12-03 is accepted
  // because December is not in the list, and the November read is empty since c1 was never stored.
  ASSERT_TRUE(store.set_closed_months({{"2026-11", at("2026-12-01T10:00:00Z")}}));
  EXPECT_EQ(store.add_day_correction(start_moved("c1", "2026-11-03", "2026-12-02T09:00:00Z", "2026-11-03T07:00:00Z")),
            std::unexpected(std::string("Este mes ya está cerrado")));
  EXPECT_TRUE(
      store.add_day_correction(start_moved("c2", "2026-12-03", "2026-12-03T18:00:00Z", "2026-12-03T07:00:00Z")));
  EXPECT_EQ(store.get_day_corrections("2026-11-01", "2026-11-30"), std::vector<DayCorrection>{});

  // Only a closed month can be confirmed. Confirming November twice keeps the 12-04 time, not the
  // 12-05 one.
  EXPECT_EQ(store.confirm_month("2026-12", at("2026-12-04T09:00:00Z")),
            std::unexpected(std::string("Este mes aún no está cerrado")));
  ASSERT_TRUE(store.confirm_month("2026-11", at("2026-12-04T09:00:00Z")));
  ASSERT_TRUE(store.confirm_month("2026-11", at("2026-12-05T09:00:00Z")));
  const std::vector<MonthConfirmation> first{{"2026-11", at("2026-12-04T09:00:00Z")}};
  EXPECT_EQ(store.month_confirmations(), first) << "confirming again keeps the first confirmation";
  // A confirmation stays unsynced until its month key is marked.
  EXPECT_EQ(store.get_unsynced_confirmations(), first);
  ASSERT_TRUE(store.mark_confirmations_synced({"2026-11"}));
  EXPECT_EQ(store.get_unsynced_confirmations(), std::vector<MonthConfirmation>{});

  // An empty list replaces the closed months and reopens November; the id "c1" is free because the
  // refused add left no row.
  ASSERT_TRUE(store.set_closed_months({}));
  EXPECT_TRUE(
      store.add_day_correction(start_moved("c1", "2026-11-03", "2026-12-06T09:00:00Z", "2026-11-03T07:00:00Z")));
}

// The stored day: its own blocks by local date, the idle threshold the member chose, and the
// corrections over it.
TEST_F(WorkDays, TheDayIsMadeFromTheStoredBlocks) {
  Store& store = test::test_store();
  // y starts at 23:30 local time the evening before, so it belongs to 2026-11-02. i1 is 300 s of
  // idle between w1 and w2, and r1 is an hour of idle labelled lunch.
  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, is_idle, custom_label) "
      "VALUES ('y', '2026-11-02T22:30:00+00:00', '2026-11-02T23:30:00+00:00', 3600, 'Code', 0, NULL), "
      "('w1', '2026-11-03T08:00:00+00:00', '2026-11-03T10:00:00+00:00', 7200, 'Code', 0, NULL), "
      "('i1', '2026-11-03T10:00:00+00:00', '2026-11-03T10:05:00+00:00', 300, 'Descanso', 1, NULL), "
      "('w2', '2026-11-03T10:05:00+00:00', '2026-11-03T12:00:00+00:00', 6900, 'Code', 0, NULL), "
      "('r1', '2026-11-03T12:00:00+00:00', '2026-11-03T13:00:00+00:00', 3600, 'Descanso', 1, 'lunch'), "
      "('w3', '2026-11-03T13:00:00+00:00', '2026-11-03T16:00:00+00:00', 10800, 'Code', 0, NULL)");
  auto day = store.get_work_day("2026-11-03");
  ASSERT_TRUE(day) << day.error();
  EXPECT_EQ(day->start, at("2026-11-03T08:00:00Z")) << "the block from 23:30 the evening before is not this day's";
  EXPECT_EQ(day->end, at("2026-11-03T16:00:00Z"));
  EXPECT_EQ(day->pauses,
            (std::vector<Pause>{{{at("2026-11-03T12:00:00Z"), at("2026-11-03T13:00:00Z")}, PauseKind::rest}}))
      << "five idle minutes are under the default threshold of eight";

  // With a 5-minute threshold, i1's exactly 300 s now counts, so the threshold is inclusive.
  // Worked: 08:00–16:00 is 28800 s, minus 3600 for r1 and 300 for i1, gives 24900.
  ASSERT_TRUE(store.set_idle_minutes(5));
  day = store.get_work_day("2026-11-03");
  ASSERT_TRUE(day);
  EXPECT_EQ(day->pauses.size(), 2u);
  EXPECT_EQ(day->worked_seconds, 8 * 3600 - 3600 - 300);

  // The correction moves the start to 07:30, before any block, and the day takes the corrected
  // start over the block's 08:00.
  ASSERT_TRUE(
      store.add_day_correction(start_moved("c1", "2026-11-03", "2026-11-03T18:00:00Z", "2026-11-03T07:30:00Z")));
  day = store.get_work_day("2026-11-03");
  ASSERT_TRUE(day);
  EXPECT_EQ(day->start, at("2026-11-03T07:30:00Z"));
  EXPECT_EQ(day->corrections.size(), 1u);

  // Edits of a block reach the day; erasing the activities does not take the day with them.
  ASSERT_TRUE(store.update_activity_label("i1", "walk"));
  // Moving w3's end to 17:00 moves the day's end, and relabelling i1 still leaves a rest pause
  // first.
  ASSERT_TRUE(store.run_sql("UPDATE activities SET timestamp_end = '2026-11-03T17:00:00+00:00' WHERE id = 'w3'"));
  const auto edited = store.get_work_day("2026-11-03");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->end, at("2026-11-03T17:00:00Z"));
  EXPECT_EQ(edited->pauses.front().kind, PauseKind::rest);
  // After every activity row is deleted the day reads exactly as before. It is therefore served
  // from its own block table and not from activities.
  ASSERT_TRUE(store.run_sql("DELETE FROM activities"));
  EXPECT_EQ(store.get_work_day("2026-11-03"), edited);
}

// A store written before the record gains its blocks' times when it first opens.
TEST_F(WorkDays, AnOlderStoreTakesOverItsBlocksOnce) {
  // Dropping the follow triggers and day_blocks makes the store look older; the block is inserted
  // with only the older columns. Reopening the same file must rebuild the blocks from activities,
  // which gives w's 3600 s.
  const auto path = dir_.path() / "tracker.db";
  ASSERT_TRUE(test::test_store().run_sql(
      "DROP TRIGGER day_blocks_follow_insert; DROP TRIGGER day_blocks_follow_update; DROP TABLE day_blocks; "
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name) "
      "VALUES ('w', '2026-11-03T08:00:00+00:00', '2026-11-03T09:00:00+00:00', 3600, 'Code')"));
  ASSERT_TRUE(test::open_test_store(path));
  const auto day = test::test_store().get_work_day("2026-11-03");
  ASSERT_TRUE(day);
  EXPECT_EQ(day->worked_seconds, 3600);
}

}  // namespace
}  // namespace orbanel
