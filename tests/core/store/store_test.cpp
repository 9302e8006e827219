/*
 * Tests the activity store against real database files in temporary folders: schema creation and
 * seeding, upgrades of older stores, the repair of oversized blocks at open, inserts and reads,
 * merging of consecutive monitor pieces, checks on edited times, upload bookkeeping with server
 * refusals, day queries in local time, and the agency's client list. StoreTest opens a fresh store
 * in its own TempDir before each test. Helpers reach that store through test::test_store(), and
 * reach raw SQL through test::with_db and exec_sql, so rows the store's API would refuse can still
 * be planted. The time zone and the app clock are swapped by guards that undo the change when a
 * test ends.
 */
#include "core/store/day_range.h"
#include "core/store/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "core/base/clock.h"
#include "core/config/agency_config.h"
#include "core/records/activity_limits.h"
#include "fakes/fake_clock.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

using namespace std::chrono;
using test::exec_sql;
using test::TempDir;

// A text that does not parse is recorded as a test failure and yields the epoch, so the test still
// runs on to its other checks.
Instant t(const char* text) {
  const auto p = parse_rfc3339(text);
  EXPECT_TRUE(p) << text;
  return p ? p->utc : epoch();
}

// The duration is passed apart from start and end, so a test can give a block seconds that differ
// from its span, as the block-limit test does.
Activity block(std::string id, const char* start, const char* end, std::int64_t seconds, std::string app = "Code",
               std::string title = "main.cpp") {
  Activity a;
  a.id = std::move(id);
  a.timestamp_start = t(start);
  a.timestamp_end = t(end);
  a.duration_seconds = seconds;
  a.app_name = std::move(app);
  a.window_title = std::move(title);
  a.category = "development";
  a.confidence_score = 0.8;
  return a;
}

// One value of one row, as text, straight from SQL.
std::string column(const std::string& sql) {
  // Reads only the first column of the first row. A null comes back as the literal text NULL, so
  // it can be told apart from empty text, which the label checks rely on.
  return test::with_db([&](sqlite3* db) {
    auto stmt = sqlite::Statement::prepare(db, sql);
    EXPECT_TRUE(stmt) << sql;
    auto row = stmt->step();
    EXPECT_TRUE(row && *row) << sql;
    return stmt->is_null(0) ? std::string("NULL") : stmt->text(0);
  });
}

// Sets TZ and calls tzset, so the C library's local time, which date(..., 'localtime') in SQL
// depends on, uses the given zone. The destructor unsets TZ rather than restoring any earlier
// value.
class TzGuard {
 public:
  explicit TzGuard(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TzGuard() {
    ::unsetenv("TZ");
    ::tzset();
  }
};

// One edit of a row's times, with the duration of its span, and the refusal expected (nullptr:
// taken).
struct SpanEdit {
  const char* name;
  const char* start;
  const char* end;
  const char* error;
};

void expect_span_edit(const std::string& id, const SpanEdit& edit) {
  SCOPED_TRACE(edit.name);
  // The duration passed is exactly the span, so only the time rules can refuse the edit. For
  // example, 09:10Z to 10:00Z gives 3000.
  const std::int64_t span = duration_cast<seconds>(t(edit.end) - t(edit.start)).count();
  const auto r = test::test_store().update_activity_times(id, edit.start, edit.end, span);
  if (edit.error) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), edit.error);
  } else {
    EXPECT_TRUE(r) << r.error();
  }
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { test::open_fresh_store(dir); }
  TempDir dir;
};

TEST_F(StoreTest, FirstOpenCreatesSchemaAndElevenSeedClientsSortedByName) {
  // The three tables and the two activity indexes must exist straight after the first open.
  EXPECT_EQ(column("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                   "('activities','clients','projects')"),
            "3");
  EXPECT_EQ(column("SELECT count(*) FROM sqlite_master WHERE name IN ('idx_activities_date','idx_activities_client')"),
            "2");
  auto clients = test::test_store().get_clients();
  ASSERT_TRUE(clients);
  ASSERT_EQ(clients->size(), 11u);
  // The comparison is strict, so the check also rules out two seed clients sharing a name.
  for (size_t i = 1; i < clients->size(); ++i) EXPECT_LT((*clients)[i - 1].name, (*clients)[i].name);
  const auto internal = std::find_if(clients->begin(), clients->end(), [](auto& c) { return c.id == "internal"; });
  ASSERT_NE(internal, clients->end());
  EXPECT_EQ(to_json(*internal).dump(),
            R"({"id":"internal","name":"Internal","keywords":["admin","internal","team"],"urls":[],)"
            R"("color":"#64748b","projectIds":[],"archived":false})");
}

TEST_F(StoreTest, ReopeningKeepsEditedSeedsAndAddsNoDuplicates) {
  // The rename is written in raw SQL. The reopen below must neither restore the seed's name nor
  // add a second internal row.
  exec_sql("UPDATE clients SET name = 'Renamed' WHERE id = 'internal'");
  ASSERT_TRUE(test::open_test_store((dir.path() / "tracker.db").string()));
  EXPECT_EQ(column("SELECT count(*) FROM clients"), "11");
  EXPECT_EQ(column("SELECT name FROM clients WHERE id = 'internal'"), "Renamed");
}

// The idle threshold outlives the process; whatever else a hand-edited row holds reads as the
// default, and values the slider cannot give are refused without touching the stored one.
TEST_F(StoreTest, IdleMinutesAreKeptAcrossReopeningAndOnlyTwoToTenCount) {
  const auto path = (dir.path() / "tracker.db").string();
  EXPECT_EQ(test::test_store().idle_minutes(), DEFAULT_IDLE_MINUTES);
  ASSERT_TRUE(test::test_store().set_idle_minutes(3));
  EXPECT_EQ(test::test_store().idle_minutes(), 3);
  // Each value outside 2..10 gets the same refusal and leaves the stored 3 in place.
  for (int bad : {1, 11, 0, -8}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(test::test_store().set_idle_minutes(bad).error(), "idle minutes must be a whole number from 2 to 10");
    EXPECT_EQ(test::test_store().idle_minutes(), 3);
  }
  ASSERT_TRUE(test::open_test_store(path));
  EXPECT_EQ(test::test_store().idle_minutes(), 3);

  struct Row {
    const char* name;
    const char* stored;
    int read;
  } rows[] = {{"lowest", "'2'", 2},     {"highest", "'10'", 10}, {"below", "'1'", 8},   {"above", "'11'", 8},
              {"fraction", "'2.5'", 8}, {"text", "'ocho'", 8},   {"padded", "' 4'", 8}, {"integer", "5", 5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // stored is an SQL literal, so the quoted rows store text and the last row stores an integer.
    exec_sql(std::string("INSERT OR REPLACE INTO settings (key, value) VALUES ('idle_minutes', ") + r.stored + ")");
    ASSERT_TRUE(test::open_test_store(path));
    EXPECT_EQ(test::test_store().idle_minutes(), r.read);
  }
}

// The old schema lacks both custom_label and server_refusal. Opening adds them with NULL in the
// existing row, and the second open shows that a store already upgraded opens again unchanged.
TEST(StoreOpen, OldStoreWithoutCustomLabelGainsTheColumn) {
  TempDir dir;
  const auto path = (dir.path() / "tracker.db").string();
  {
    auto conn = sqlite::open(path);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(sqlite::exec(conn->get(),
                             "CREATE TABLE activities (id TEXT PRIMARY KEY, timestamp_start TEXT NOT NULL, "
                             "timestamp_end TEXT NOT NULL, duration_seconds INTEGER NOT NULL, app_name TEXT NOT NULL, "
                             "window_title TEXT NOT NULL DEFAULT '', url TEXT, client_id TEXT, project_id TEXT, "
                             "category TEXT DEFAULT 'unknown', confidence_score REAL DEFAULT 0.0, is_idle INTEGER "
                             "DEFAULT 0, is_meeting INTEGER DEFAULT 0, synced INTEGER DEFAULT 0, manually_corrected "
                             "INTEGER DEFAULT 0, created_at TEXT DEFAULT (datetime('now')));"
                             "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name) "
                             "VALUES ('old', '2025-03-14T09:00:00+00:00', '2025-03-14T09:01:00+00:00', 60, 'Code');"));
  }
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(test::open_test_store(path));
    EXPECT_EQ(column("SELECT custom_label FROM activities WHERE id = 'old'"), "NULL");
    // Nothing it uploaded before is known to have been refused.
    EXPECT_EQ(column("SELECT server_refusal FROM activities WHERE id = 'old'"), "NULL");
  }
  EXPECT_TRUE(test::test_store().update_activity_label("old", "Lunch"));
  EXPECT_EQ(column("SELECT custom_label FROM activities WHERE id = 'old'"), "Lunch");
  auto sent = test::test_store().get_unsynced(10);
  ASSERT_TRUE(sent) << sent.error();
  // The second argument pairs ids with the server's reason for refusing them.
  ASSERT_TRUE(test::test_store().mark_synced_unchanged(*sent, {{"old", "end before start"}}));
  EXPECT_EQ(column("SELECT server_refusal FROM activities WHERE id = 'old'"), "end before start");
}

// The error must carry SQLite's "not a database" text. The file's bytes must come back unchanged,
// and no -wal file may appear beside it after the failed open.
TEST(StoreOpen, ANonSqliteFileFailsAndIsLeftUntouched) {
  TempDir dir;
  const auto path = dir.path() / "tracker.db";
  const std::string junk = "this is not a database, it is a shopping list\n" + std::string(4096, 'x');
  std::ofstream(path, std::ios::binary) << junk;
  auto r = test::open_test_store(path.string());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not a database"), std::string::npos) << r.error();
  EXPECT_EQ(test::read_file(path), junk);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tracker.db-wal"));
}

TEST(StoreOpen, RepairsOnlyUncorrectedWorkBlocksOverFourHours) {
  TempDir dir;
  const auto path = (dir.path() / "tracker.db").string();
  ASSERT_TRUE(test::open_test_store(path));
  // Only long is over the limit: 14401 s, one second past four hours. exact is at 14400, idle and
  // corrected are excluded by their flags, and bad-start has a start no parser reads.
  exec_sql(R"sql(
    INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, is_idle, synced,
                            manually_corrected) VALUES
      ('long',      '2025-03-14T08:00:00+01:00', '2025-03-14T12:00:01+01:00', 14401, 'Code', 0, 1, 0),
      ('exact',     '2025-03-14T08:00:00Z',      '2025-03-14T12:00:00Z',      14400, 'Code', 0, 0, 0),
      ('idle',      '2025-03-14T08:00:00Z',      '2025-03-14T18:00:00Z',      36000, 'Idle', 1, 0, 0),
      ('corrected', '2025-03-14T08:00:00Z',      '2025-03-14T18:00:00Z',      36000, 'Code', 0, 0, 1),
      ('bad-start', 'yesterday morning',         '2025-03-14T18:00:00Z',      36000, 'Code', 0, 0, 0);
  )sql");
  test::StderrCapture err;
  ASSERT_TRUE(test::open_test_store(path));
  // The count of 2 covers long and bad-start. bad-start is picked by its duration, but its start
  // cannot be read, so its end is left as it was and it is counted again at every open.
  EXPECT_EQ(err.text(), "[tracker] repaired 2 oversized block(s) > 4h\n");

  struct Expect {
    const char* id;
    const char* end;
    const char* duration;
    const char* corrected;
  } rows[] = {
      {"long", "2025-03-14T12:00:00+01:00", "14400", "1"}, {"exact", "2025-03-14T12:00:00Z", "14400", "0"},
      {"idle", "2025-03-14T18:00:00Z", "36000", "0"},      {"corrected", "2025-03-14T18:00:00Z", "36000", "1"},
      {"bad-start", "2025-03-14T18:00:00Z", "36000", "0"},
  };
  for (const auto& r : rows) {
    const std::string where = std::string(" FROM activities WHERE id = '") + r.id + "'";
    EXPECT_EQ(column("SELECT timestamp_end" + where), r.end) << r.id;
    EXPECT_EQ(column("SELECT duration_seconds" + where), r.duration) << r.id;
    EXPECT_EQ(column("SELECT manually_corrected" + where), r.corrected) << r.id;
  }
  // The repair leaves synced as it was, unlike the user edits later in this file, which clear it.
  EXPECT_EQ(column("SELECT synced FROM activities WHERE id = 'long'"), "1");

  test::StderrCapture again;
  ASSERT_TRUE(test::open_test_store(path));
  EXPECT_EQ(again.text(), "[tracker] repaired 1 oversized block(s) > 4h\n");  // only the unparseable one is left
}

TEST_F(StoreTest, InsertStoresEveryFieldAndReadsItBackWhole) {
  TzGuard tz("UTC");
  Activity a = block("a1", "2025-03-14T09:30:05.250Z", "2025-03-14T09:31:05Z", 60);
  a.url = "https://example.com";
  a.client_id = "casa-lumbre";
  a.project_id = "p1";
  a.is_meeting = true;
  a.custom_label = "Call";
  Activity b = block("b1", "2025-03-14T10:00:00Z", "2025-03-14T10:01:00Z", 60);
  b.category.reset();
  ASSERT_TRUE(test::test_store().insert_activity(a));
  ASSERT_TRUE(test::test_store().insert_activity(b));
  // The stored text keeps the .250 fraction as given and writes the zone as +00:00, while the JSON
  // below writes Z.
  EXPECT_EQ(column("SELECT timestamp_start FROM activities WHERE id = 'a1'"), "2025-03-14T09:30:05.250+00:00");
  // A category reset on the Activity is stored as NULL, not as the column's default.
  EXPECT_EQ(column("SELECT category FROM activities WHERE id = 'b1'"), "NULL");

  auto day = test::test_store().get_activities("2025-03-14");
  ASSERT_TRUE(day);
  ASSERT_EQ(day->size(), 2u);
  // Comparing whole Activity values shows that every field survives the trip through the store,
  // not only those in the JSON check.
  EXPECT_EQ((*day)[0], a);
  EXPECT_EQ((*day)[1], b);
  EXPECT_EQ(to_json((*day)[0]).dump(),
            R"({"id":"a1","timestampStart":"2025-03-14T09:30:05.250Z","timestampEnd":"2025-03-14T09:31:05Z",)"
            R"("durationSeconds":60,"appName":"Code","windowTitle":"main.cpp","url":"https://example.com",)"
            R"("clientId":"casa-lumbre","projectId":"p1","category":"development","confidenceScore":0.8,)"
            R"("isIdle":false,"isMeeting":true,"synced":false,"manuallyCorrected":false,"customLabel":"Call",)"
            R"("serverRefusal":null})");

  a.window_title = "replaced";
  ASSERT_TRUE(test::test_store().insert_activity(a));  // same id: the row is replaced whole
  EXPECT_EQ(column("SELECT count(*) FROM activities"), "2");
  EXPECT_EQ(column("SELECT window_title FROM activities WHERE id = 'a1'"), "replaced");
}

TEST_F(StoreTest, UnreadableInstantsReadAsTheEpoch) {
  // UTC makes the 2025-03-14 date of the readable start hold locally too, so the row is returned
  // despite its bad end.
  TzGuard tz("UTC");
  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name) VALUES "
      "('x', '2025-03-14T09:00:00Z', 'not a time', 5, 'Code')");
  auto day = test::test_store().get_activities("2025-03-14");
  ASSERT_TRUE(day);
  ASSERT_EQ(day->size(), 1u);
  EXPECT_EQ(to_json((*day)[0])["timestampEnd"], "1970-01-01T00:00:00Z");
}

TEST_F(StoreTest, TryExtendMergesOnlyTheSameRecentUncorrectedBlock) {
  // The stored block: Code / main.cpp, ends 09:31:00, not a meeting.
  struct Case {
    const char* name;
    const char* app;
    const char* title;
    bool idle;
    double start_offset;  // seconds after the stored end
    bool corrected;
    bool merged;
  } cases[] = {
      {"2.9 s after", "Code", "main.cpp", false, 2.9, false, true},
      {"3.0 s after", "Code", "main.cpp", false, 3.0, false, false},
      {"2.9 s before", "Code", "main.cpp", false, -2.9, false, true},
      {"3.0 s before", "Code", "main.cpp", false, -3.0, false, false},
      {"title case differs", "Code", "Main.cpp", false, 0, false, false},
      {"other app", "Terminal", "main.cpp", false, 0, false, false},
      {"idle flag differs", "Code", "main.cpp", true, 0, false, false},
      {"corrected by the user", "Code", "main.cpp", false, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec_sql("DELETE FROM activities");
    Activity stored = block("s", "2025-03-14T09:30:00Z", "2025-03-14T09:31:00Z", 60);
    stored.manually_corrected = c.corrected;
    stored.synced = true;
    ASSERT_TRUE(test::test_store().insert_activity(stored));
    // The offset goes through duration<double> into nanoseconds, so fractional offsets like 2.9 s
    // keep their fraction.
    const Instant start = t("2025-03-14T09:31:00Z") + duration_cast<nanoseconds>(duration<double>(c.start_offset));
    const Instant end = start + seconds(30);
    // The arguments are app, title, idle, meeting, start, end and seconds: each case's 30 s piece
    // starts near the stored end of 09:31:00.
    auto r = test::test_store().try_extend_last_activity(c.app, c.title, c.idle, false, start, end, 30);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.merged) << c.name;
    // A merge adds the piece's 30 seconds to the stored 60 and clears synced, so the grown row is
    // uploaded again.
    EXPECT_EQ(column("SELECT duration_seconds FROM activities WHERE id = 's'"), c.merged ? "90" : "60") << c.name;
    EXPECT_EQ(column("SELECT synced FROM activities WHERE id = 's'"), c.merged ? "0" : "1") << c.name;
    if (c.merged) {
      // The new end is the piece's end, written in the store's own text form.
      EXPECT_EQ(column("SELECT timestamp_end FROM activities WHERE id = 's'"), to_stored(end));
    }
  }
}

// A row stops growing at the block limit: the next piece starts a row of its own.
TEST_F(StoreTest, TryExtendStopsAtTheBlockLimit) {
  // MAX_BLOCK_SECONDS - 30 plus the 30 s piece lands exactly on the limit and merges. One second
  // more goes over it and is refused, so the limit itself is allowed.
  for (const auto& [stored_seconds, merged] :
       {std::pair{MAX_BLOCK_SECONDS - 30, true}, {MAX_BLOCK_SECONDS - 29, false}}) {
    SCOPED_TRACE(stored_seconds);
    exec_sql("DELETE FROM activities");
    ASSERT_TRUE(
        test::test_store().insert_activity(block("s", "2025-03-14T05:31:00Z", "2025-03-14T09:31:00Z", stored_seconds)));
    auto r = test::test_store().try_extend_last_activity("Code", "main.cpp", false, false, t("2025-03-14T09:31:00Z"),
                                                         t("2025-03-14T09:31:30Z"), 30);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, merged);
  }
}

TEST_F(StoreTest, TryExtendKeepsAMeetingOnceEitherSideWasOne) {
  struct Case {
    bool stored_meeting, block_meeting;
    const char* result;
  } cases[] = {{false, true, "1"}, {true, false, "1"}, {false, false, "0"}};
  for (const auto& c : cases) {
    exec_sql("DELETE FROM activities");
    Activity stored = block("s", "2025-03-14T09:30:00Z", "2025-03-14T09:31:00Z", 60);
    stored.is_meeting = c.stored_meeting;
    ASSERT_TRUE(test::test_store().insert_activity(stored));
    ASSERT_TRUE(test::test_store()
                    .try_extend_last_activity("Code", "main.cpp", false, c.block_meeting, t("2025-03-14T09:31:00Z"),
                                              t("2025-03-14T09:31:03Z"), 3)
                    .value());
    EXPECT_EQ(column("SELECT is_meeting FROM activities"), c.result);
  }
}

TEST_F(StoreTest, TryExtendOnEmptyTableOrUnreadableEndIsFalse) {
  // An empty table has no last block, which gives false rather than an error.
  EXPECT_EQ(test::test_store().try_extend_last_activity("Code", "main.cpp", false, false, t("2025-03-14T09:31:00Z"),
                                                        t("2025-03-14T09:32:00Z"), 60),
            false);
  // A last block whose end cannot be read also gives false, even though its app and title match
  // the piece.
  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, window_title) "
      "VALUES ('x', '2025-03-14T09:00:00Z', 'zzz-not-a-time', 5, 'Code', 'main.cpp')");
  EXPECT_EQ(test::test_store().try_extend_last_activity("Code", "main.cpp", false, false, t("2025-03-14T09:31:00Z"),
                                                        t("2025-03-14T09:32:00Z"), 60),
            false);
}

TEST_F(StoreTest, EditsMarkTheRowCorrectedAndUnsyncedAndStoreLabelsAsGivenAndTimesInTheStoresForm) {
  Activity a = block("a", "2025-03-14T09:30:00Z", "2025-03-14T09:31:00Z", 60);
  a.synced = true;
  ASSERT_TRUE(test::test_store().insert_activity(a));
  struct Edit {
    const char* name;
    std::function<Result<void>()> run;
    const char* column;
    const char* value;
  } edits[] = {
      {"empty label", [] { return test::test_store().update_activity_label("a", ""); }, "custom_label", ""},
      {"times",
       [] {
         // The .000 fraction is dropped in the stored text, unlike the .250 kept by the insert
         // test.
         return test::test_store().update_activity_times("a", "2025-03-14T10:00:00.000Z", "2025-03-14T10:30:00.000Z",
                                                         1800);
       },
       "timestamp_start || '|' || timestamp_end || '|' || duration_seconds",
       "2025-03-14T10:00:00+00:00|2025-03-14T10:30:00+00:00|1800"},
      {"client", [] { return test::test_store().update_activity_client("a", "bodega-alcor"); }, "client_id",
       "bodega-alcor"},
      {"no client", [] { return test::test_store().update_activity_client("a", std::nullopt); }, "client_id", "NULL"},
      {"quote in label",
       [] { return test::test_store().update_activity_label("a", "it's'); DROP TABLE activities; --"); },
       "custom_label", "it's'); DROP TABLE activities; --"},
  };
  for (const auto& e : edits) {
    // Each edit starts from a row that is synced and uncorrected, so each edit must set both flags
    // itself.
    exec_sql("UPDATE activities SET synced = 1, manually_corrected = 0");
    ASSERT_TRUE(e.run()) << e.name;
    EXPECT_EQ(column(std::string("SELECT ") + e.column + " FROM activities WHERE id = 'a'"), e.value) << e.name;
    // The two flags are joined as text: manually_corrected 1 followed by synced 0.
    EXPECT_EQ(column("SELECT manually_corrected || synced FROM activities WHERE id = 'a'"), "10") << e.name;
  }
  EXPECT_TRUE(test::test_store().update_activity_label("no-such-row", "x"));  // a success that changes nothing
}

// Every instant an edit takes is stored in the store's own form, so date() finds its row on the
// day it starts; a text that names no instant is refused and the row stays as it was.
TEST_F(StoreTest, EditedTimesAreStoredInTheStoresFormOrRefused) {
  // In Madrid, 09:00Z is 10:00 on the 14th, so the day query below runs on local time that differs
  // from UTC.
  TzGuard tz("Europe/Madrid");
  ASSERT_TRUE(test::test_store().insert_activity(block("a", "2025-03-14T09:00:00Z", "2025-03-14T09:10:00Z", 600)));
  // Accepted edits are rewritten in UTC: lower-case t and z, a space separator, offsets up to
  // ±23:59 and second 60, which rolls into the next minute, all become T and +00:00, and nine
  // fraction digits survive. Refusals name the first field that fails. The duration must lie in
  // 0..31622400 and within 60 s of the span, so for a 1800 s span 1860 passes while 1861 and 1739
  // fail.
  struct Case {
    const char* name;
    const char* start;
    const char* end;
    std::int64_t duration;
    const char* stored_or_error;  // "start|end" as stored, or the refusal
  } cases[] = {
      {"Z", "2025-03-14T09:00:00Z", "2025-03-14T09:30:00Z", 1800,
       "2025-03-14T09:00:00+00:00|2025-03-14T09:30:00+00:00"},
      {"lower-case t and z", "2025-03-14t09:00:00z", "2025-03-14t09:30:00z", 1800,
       "2025-03-14T09:00:00+00:00|2025-03-14T09:30:00+00:00"},
      {"space separator, local offset", "2025-03-14 10:00:00+01:00", "2025-03-14 10:30:00.250+01:00", 1800,
       "2025-03-14T09:00:00+00:00|2025-03-14T09:30:00.250+00:00"},
      {"second 60", "2025-03-14T08:59:60Z", "2025-03-14T09:29:60Z", 1800,
       "2025-03-14T09:00:00+00:00|2025-03-14T09:30:00+00:00"},
      {"offset of 15 hours or more", "2025-03-15T00:00:00+15:00", "2025-03-14T09:00:00-00:30", 1800,
       "2025-03-14T09:00:00+00:00|2025-03-14T09:30:00+00:00"},
      {"offset -23:59", "2025-03-13T09:01:00-23:59", "2025-03-14T09:30:00+00:00", 1800,
       "2025-03-14T09:00:00+00:00|2025-03-14T09:30:00+00:00"},
      {"nine-digit fraction", "2025-03-14T09:00:00.123456789Z", "2025-03-14T09:30:00Z", 1800,
       "2025-03-14T09:00:00.123456789+00:00|2025-03-14T09:30:00+00:00"},
      {"no instant", "yesterday", "2025-03-14T09:30:00Z", 1800, "start is not an RFC 3339 instant"},
      {"no seconds", "2025-03-14T09:00Z", "2025-03-14T09:30:00Z", 1800, "start is not an RFC 3339 instant"},
      {"no offset", "2025-03-14T09:00:00Z", "2025-03-14T09:30:00", 1800, "end is not an RFC 3339 instant"},
      {"offset hour 24", "2025-03-14T09:00:00Z", "2025-03-14T09:30:00+24:00", 1800, "end is not an RFC 3339 instant"},
      {"hour 24", "2025-03-14T24:00:00Z", "2025-03-14T09:30:00Z", 1800, "start is not an RFC 3339 instant"},
      {"February 30", "2025-02-30T09:00:00Z", "2025-03-14T09:30:00Z", 1800, "start is not an RFC 3339 instant"},
      {"a year past the clock's", "2300-03-14T09:00:00Z", "2300-03-14T09:30:00Z", 1800,
       "start is not an RFC 3339 instant"},
      {"end before start", "2025-03-14T09:30:00Z", "2025-03-14T09:29:59Z", 0, "end is before the start"},
      {"negative duration", "2025-03-14T09:00:00Z", "2025-03-14T09:00:30Z", -1,
       "duration must be from 0 to 31622400 seconds"},
      {"duration over a year", "2025-03-14T09:00:00Z", "2026-03-15T09:00:00Z", 31622401,
       "duration must be from 0 to 31622400 seconds"},
      {"duration a minute and a second too long", "2025-03-14T09:00:00Z", "2025-03-14T09:30:00Z", 1861,
       "duration disagrees with the start and end by more than a minute"},
      {"duration a minute and a second too short", "2025-03-14T09:00:00Z", "2025-03-14T09:30:00Z", 1739,
       "duration disagrees with the start and end by more than a minute"},
      {"a merged block's duration within a minute of its span", "2025-03-14T09:00:00Z", "2025-03-14T09:30:00Z", 1860,
       "2025-03-14T09:00:00+00:00|2025-03-14T09:30:00+00:00"},
  };
  const std::string before = "2025-03-14T09:00:00+00:00|2025-03-14T09:10:00+00:00";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same 09:00–09:10 row, so the refusal checks can compare against
    // one fixed before text.
    exec_sql(
        "UPDATE activities SET timestamp_start = '2025-03-14T09:00:00+00:00', "
        "timestamp_end = '2025-03-14T09:10:00+00:00', duration_seconds = 600");
    const auto r = test::test_store().update_activity_times("a", c.start, c.end, c.duration);
    const std::string stored = column("SELECT timestamp_start || '|' || timestamp_end FROM activities");
    // An expected text without a bar is a refusal, and a refusal must leave start and end
    // untouched.
    if (std::string(c.stored_or_error).find('|') == std::string::npos) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.stored_or_error);
      EXPECT_EQ(stored, before);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(stored, c.stored_or_error);
    // The row is found on the day it starts, in the list and in the summary.
    const auto day = test::test_store().get_activities("2025-03-14");
    ASSERT_TRUE(day) << day.error();
    EXPECT_EQ(day->size(), 1u);
    // The summary counts the duration given, not the span, so the 1860 case totals 1860.
    EXPECT_EQ(test::test_store().get_daily_summary("2025-03-14")->total_seconds, c.duration);
  }
}

// An edit never makes two rows count the same time, idle rows included; touching ends are fine.
// The refusal names the other block by its local start and end.
TEST_F(StoreTest, EditedTimesThatOverlapAnotherBlockAreRefused) {
  TzGuard tz("Europe/Madrid");  // UTC+1 in March
  Activity idle = block("idle", "2025-03-14T11:00:00Z", "2025-03-14T11:20:00Z", 1200, "Descanso", "Inactivo");
  idle.is_idle = true;
  // In Madrid, b's 10:00Z–10:30Z shows as 11:00–11:30 and idle's 11:00Z–11:20Z as 12:00–12:20. old
  // runs from 14:00+02:00 to a lower-case z end, which is 12:00Z–12:30Z and shows as 13:00–13:30.
  for (const Activity& a : {block("a", "2025-03-14T09:00:00Z", "2025-03-14T09:30:00Z", 1800),
                            block("b", "2025-03-14T10:00:00Z", "2025-03-14T10:30:00Z", 1800), idle})
    ASSERT_TRUE(test::test_store().insert_activity(a));
  // Written by an older build in another form: still compared as the instants it names.
  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name) VALUES "
      "('old', '2025-03-14 14:00:00+02:00', '2025-03-14t12:30:00z', 1800, 'Code'), "
      "('bad', 'not a time', 'nor this', 60, 'Code')");
  const SpanEdit cases[] = {
      {"ending where the next starts", "2025-03-14T09:10:00Z", "2025-03-14T10:00:00Z", nullptr},
      {"one second into the next", "2025-03-14T09:10:00Z", "2025-03-14T10:00:01Z",
       "activity overlaps another one (11:00\u201311:30)"},
      {"across an idle block", "2025-03-14T10:50:00Z", "2025-03-14T11:05:00Z",
       "activity overlaps another one (12:00\u201312:20)"},
      {"inside another", "2025-03-14T10:05:00Z", "2025-03-14T10:10:00Z",
       "activity overlaps another one (11:00\u201311:30)"},
      {"around two: the earlier is named", "2025-03-14T09:50:00Z", "2025-03-14T11:10:00Z",
       "activity overlaps another one (11:00\u201311:30)"},
      {"over a row in an older form", "2025-03-14T12:10:00Z", "2025-03-14T12:20:00Z",
       "activity overlaps another one (13:00\u201313:30)"},
      {"an empty block at another's start", "2025-03-14T10:00:00Z", "2025-03-14T10:00:00Z", nullptr},
      {"its own old time", "2025-03-14T08:50:00Z", "2025-03-14T09:20:00Z", nullptr},
  };
  // The cases run in order on row a, so each accepted edit moves a before the next case. The check
  // that follows sees the last edit taken, and the bad row with unreadable times blocked none of
  // the accepted edits.
  for (const auto& c : cases) expect_span_edit("a", c);
  EXPECT_EQ(column("SELECT timestamp_start || '|' || timestamp_end FROM activities WHERE id = 'a'"),
            "2025-03-14T08:50:00+00:00|2025-03-14T09:20:00+00:00");
  // No such row: nothing to change, nothing to refuse.
  EXPECT_TRUE(test::test_store().update_activity_times("nope", "2025-03-14T10:00:00Z", "2025-03-14T10:10:00Z", 600));
}

// Rows the monitor wrote may already share time (work stored until idle time was noticed, and
// the idle block reaching back over it): an edit may keep or shrink that, never add to it.
TEST_F(StoreTest, EditedTimesMayKeepButNotGrowAnOverlapAlreadyStored) {
  TzGuard tz("UTC");
  Activity idle = block("idle", "2025-03-14T10:01:00Z", "2025-03-14T10:20:00Z", 1140, "Descanso", "Inactivo");
  idle.is_idle = true;
  // w and idle already share seven minutes, 10:01 to 10:08, as planted here.
  ASSERT_TRUE(test::test_store().insert_activity(block("w", "2025-03-14T09:30:00Z", "2025-03-14T10:08:00Z", 2280)));
  ASSERT_TRUE(test::test_store().insert_activity(idle));
  struct Case {
    const char* name;
    const char* start;
    const char* end;
    bool taken;
  } cases[] = {
      {"the same shared minutes, an earlier start", "2025-03-14T09:20:00Z", "2025-03-14T10:08:00Z", true},
      {"one minute more into the idle block", "2025-03-14T09:20:00Z", "2025-03-14T10:09:00Z", false},
      {"trimmed back to where idle began", "2025-03-14T09:20:00Z", "2025-03-14T10:01:00Z", true},
      {"and then into it again", "2025-03-14T09:20:00Z", "2025-03-14T10:02:00Z", false},
  };
  // The cases run in order on w. Once trimmed to 10:01 the shared time is zero, so reaching 10:02
  // adds to it and is refused, even though it is less than the seven minutes first stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t span = duration_cast<seconds>(t(c.end) - t(c.start)).count();
    const auto r = test::test_store().update_activity_times("w", c.start, c.end, span);
    EXPECT_EQ(r.has_value(), c.taken) << (r ? "" : r.error());
  }
}

// Installs a clock for one test and puts the system clock back however the test ends.
class ClockInstalled {
 public:
  explicit ClockInstalled(Clock& clock) { set_app_clock(&clock); }
  ~ClockInstalled() { set_app_clock(nullptr); }
};

// An edit ends by the present moment of the app clock at the latest: the minutes after it are the
// monitor's still to store, and would then count twice.
TEST_F(StoreTest, EditedTimesEndByThePresentMoment) {
  TzGuard tz("Europe/Madrid");
  FakeClock clock(t("2025-03-14T09:31:00Z"));
  // Declared after clock, so it is destroyed first and uninstalls the clock before clock itself
  // goes away.
  ClockInstalled installed(clock);
  ASSERT_TRUE(test::test_store().insert_activity(block("a", "2025-03-14T09:30:00Z", "2025-03-14T09:31:00Z", 60)));
  const char* future = "activity cannot end in the future";
  // A nanosecond past now is already refused, so the bound is exact. Ends written at +01:00 are
  // compared as instants, so 10:31+01:00 is now.
  const SpanEdit cases[] = {
      {"ending now", "2025-03-14T09:30:00Z", "2025-03-14T09:31:00Z", nullptr},
      {"ending a minute ago", "2025-03-14T09:29:00Z", "2025-03-14T09:30:00Z", nullptr},
      {"ending now, written in local time", "2025-03-14T10:29:00+01:00", "2025-03-14T10:31:00+01:00", nullptr},
      {"ending a second after now", "2025-03-14T09:30:00Z", "2025-03-14T09:31:01Z", future},
      {"ending a nanosecond after now", "2025-03-14T09:30:00Z", "2025-03-14T09:31:00.000000001Z", future},
      {"ending a second after now, written in local time", "2025-03-14T10:30:00+01:00", "2025-03-14T10:31:01+01:00",
       future},
      {"at 09:31, the 09:30 block stretched to 18:31", "2025-03-14T09:30:00Z", "2025-03-14T18:31:00Z", future},
      {"wholly tomorrow", "2025-03-15T09:00:00Z", "2025-03-15T09:30:00Z", future},
  };
  const std::string before = "2025-03-14T09:30:00+00:00|2025-03-14T09:31:00+00:00";
  for (const auto& c : cases) {
    exec_sql(
        "UPDATE activities SET timestamp_start = '2025-03-14T09:30:00+00:00', "
        "timestamp_end = '2025-03-14T09:31:00+00:00', duration_seconds = 60");
    expect_span_edit("a", c);
    if (c.error) {
      EXPECT_EQ(column("SELECT timestamp_start || '|' || timestamp_end FROM activities"), before) << c.name;
    }
  }
  // Once the day has got there, the same edit is taken.
  clock.advance(hours(9));
  EXPECT_TRUE(test::test_store().update_activity_times("a", "2025-03-14T09:30:00Z", "2025-03-14T18:31:00Z", 32'460));
}

// An edit never gives a block figures the agency would refuse: the tracker refuses it first, with
// the reason the agency would give, read from the one definition both use.
TEST_F(StoreTest, EditedTimesTheAgencyWouldRefuseAreRefusedWithItsReason) {
  TzGuard tz("Europe/Madrid");
  ASSERT_TRUE(test::test_store().insert_activity(block("a", "2025-10-20T09:00:00Z", "2025-10-20T09:10:00Z", 600)));
  // 2025-10-25T22:00Z is midnight on the 26th in Madrid at UTC+2, and 2025-10-26T23:00Z is
  // midnight on the 27th at UTC+1. The first case therefore spans 90000 s, and one minute more is
  // refused.
  const SpanEdit cases[] = {
      {"a whole day the clocks go back, 25 hours", "2025-10-25T22:00:00Z", "2025-10-26T23:00:00Z", nullptr},
      {"a minute more", "2025-10-25T22:00:00Z", "2025-10-26T23:01:00Z", REASON_OVER_DAY_LIMIT},
      {"two days", "2025-10-24T22:00:00Z", "2025-10-26T22:00:00Z", REASON_OVER_DAY_LIMIT},
      {"ten days", "2025-10-16T22:00:00Z", "2025-10-26T22:00:00Z", REASON_OVER_DAY_LIMIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_span_edit("a", c);
    // Whatever was stored is a block the agency takes.
    const auto rows = test::test_store().get_unsynced(10);
    ASSERT_TRUE(rows && rows->size() == 1u);
    // impossible_figures looks at the row as stored, whether this case's edit was taken or the one
    // before it still stands.
    EXPECT_EQ(impossible_figures(rows->front()), std::nullopt);
  }
}

// A block the server refused keeps its reason, and is not offered for upload again as it is; any
// correction of it clears the reason and offers it again, and so does the monitor stretching it.
TEST_F(StoreTest, ARefusedBlockKeepsItsReasonUntilACorrectionOffersItAgain) {
  TzGuard tz("UTC");
  for (const Activity& a : {block("early", "2025-03-14T08:00:00Z", "2025-03-14T08:01:00Z", 60),
                            block("refused", "2025-03-14T10:00:00Z", "2025-03-14T10:01:00Z", 60),
                            block("fine", "2025-03-14T09:00:00Z", "2025-03-14T09:01:00Z", 60)})
    ASSERT_TRUE(test::test_store().insert_activity(a));
  const std::string reason = "longer than 25 hours";
  auto sent = test::test_store().get_unsynced(10);
  ASSERT_TRUE(sent) << sent.error();
  // An id the batch does not hold changes nothing; the last word on an id counts.
  auto marked = test::test_store().mark_synced_unchanged(
      *sent, {{"refused", "negative duration"}, {"not-sent", "end before start"}, {"refused", reason}});
  ASSERT_TRUE(marked) << marked.error();
  // All three sent rows count as marked, the refused one included. The count names rows of the
  // batch, not entries of the reason list.
  EXPECT_EQ(*marked, 3u);
  EXPECT_EQ(test::test_store().get_unsynced(10)->size(), 0u);
  // A refused block is not counted as waiting for upload.
  EXPECT_EQ(*test::test_store().count_unsynced(), 0);
  auto day = test::test_store().get_activities("2025-03-14");
  ASSERT_TRUE(day) << day.error();
  ASSERT_EQ(day->size(), 3u);
  // The day comes back ordered by start, early at 08:00, fine at 09:00 and refused at 10:00, so
  // only the last one carries the reason.
  EXPECT_EQ((*day)[0].server_refusal, std::nullopt);
  EXPECT_EQ((*day)[1].server_refusal, std::nullopt);
  EXPECT_EQ((*day)[2].server_refusal, reason);
  EXPECT_EQ(to_json((*day)[2])["serverRefusal"], reason);

  struct Edit {
    const char* name;
    std::function<Result<void>()> run;
  } edits[] = {
      {"label", [] { return test::test_store().update_activity_label("refused", "Informe"); }},
      {"times",
       [] {
         return test::test_store().update_activity_times("refused", "2025-03-14T10:00:00Z", "2025-03-14T10:00:30Z", 30);
       }},
      {"client", [] { return test::test_store().update_activity_client("refused", "internal"); }},
      {"monitor stretches it",
       []() -> Result<void> {
         auto r = test::test_store().try_extend_last_activity("Code", "main.cpp", false, false,
                                                              t("2025-03-14T10:01:00Z"), t("2025-03-14T10:01:03Z"), 3);
         if (!r) return std::unexpected(r.error());
         if (!*r) return std::unexpected(std::string("not extended"));
         return {};
       }},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    // Each edit starts from the refused, synced state with the original one-minute span.
    exec_sql(
        "UPDATE activities SET synced = 1, manually_corrected = 0, server_refusal = 'longer than 25 hours', "
        "timestamp_start = '2025-03-14T10:00:00+00:00', timestamp_end = '2025-03-14T10:01:00+00:00', "
        "duration_seconds = 60 WHERE id = 'refused'");
    ASSERT_TRUE(e.run());
    EXPECT_EQ(column("SELECT synced || '|' || ifnull(server_refusal, 'none') FROM activities WHERE id = 'refused'"),
              "0|none");
    auto again = test::test_store().get_unsynced(10);
    ASSERT_TRUE(again && again->size() == 1u);
    EXPECT_EQ(again->front().id, "refused");
  }

  // Refused again, but edited while its upload was in flight: the edit goes out, the refusal of
  // the form before it is not kept.
  sent = test::test_store().get_unsynced(10);
  ASSERT_TRUE(test::test_store().update_activity_label("refused", "Otra"));
  // The label changed after the batch was read. That row is neither marked synced nor given the
  // refusal, and the count of 0 shows it.
  ASSERT_EQ(*test::test_store().mark_synced_unchanged(*sent, {{"refused", reason}}), 0u);
  EXPECT_EQ(column("SELECT synced || '|' || ifnull(server_refusal, 'none') FROM activities WHERE id = 'refused'"),
            "0|none");
  // Taken at last.
  sent = test::test_store().get_unsynced(10);
  // The form without reasons marks the whole unchanged batch synced and leaves server_refusal
  // empty.
  ASSERT_EQ(*test::test_store().mark_synced_unchanged(*sent), 1u);
  EXPECT_EQ(column("SELECT synced || '|' || ifnull(server_refusal, 'none') FROM activities WHERE id = 'refused'"),
            "1|none");
}

TEST_F(StoreTest, UnsyncedComeOldestFirstAndMarkSyncedFlagsExactlyTheGivenIds) {
  // The 1201 inserts run inside one explicit transaction opened in raw SQL.
  exec_sql("BEGIN");
  for (int i = 0; i < 1201; ++i) {
    char start[40];
    // The day is 1 + i / 100, the hour (i / 10) % 10 and the minute i % 10. For example, i = 0
    // gives 03-01T00:00 and i = 1200 gives 03-13T00:00, so start text rises with i.
    std::snprintf(start, sizeof start, "2025-03-%02dT%02d:%02d:00Z", 1 + i / 100, (i / 10) % 10, i % 10);
    Activity a = block("id" + std::to_string(i), start, start, 1);
    ASSERT_TRUE(test::test_store().insert_activity(a));
  }
  exec_sql("COMMIT");
  auto first = test::test_store().get_unsynced(250);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 250u);
  for (size_t i = 1; i < first->size(); ++i) EXPECT_LE((*first)[i - 1].timestamp_start, (*first)[i].timestamp_start);
  EXPECT_EQ(first->front().id, "id0");

  std::vector<std::string> ids;
  for (int i = 0; i < 1201; ++i) ids.push_back("id" + std::to_string(i));
  ids.back() = "id1200";
  // All 1201 ids go in one call, and every row must come out synced.
  ASSERT_TRUE(test::test_store().mark_synced(ids));
  EXPECT_EQ(column("SELECT count(*) FROM activities WHERE synced = 1"), "1201");
  EXPECT_TRUE(test::test_store().get_unsynced(250)->empty());
}

TEST_F(StoreTest, MarkSyncedWithNoIdsDoesNotTouchTheStore) {
  std::lock_guard held(StoreAccess::impl(test::test_store()).mutex);  // would deadlock if the empty call took the lock
  EXPECT_TRUE(test::test_store().mark_synced({}));
}

TEST_F(StoreTest, ADayHoldsTheBlocksThatStartOnItInLocalTime) {
  // Madrid is UTC+1 on this date, so the local 14th runs from 2025-03-13T23:00Z to
  // 2025-03-14T23:00Z.
  TzGuard tz("Europe/Madrid");  // UTC+1 in March
  const char* rows[][2] = {
      {"before", "2025-03-13T22:59:59Z"},         // 23:59:59 on the 13th
      {"first", "2025-03-13T23:00:00Z"},          // 00:00 on the 14th
      {"page-form", "2025-03-14T12:00:00.000Z"},  // written by the page's time editor
      {"offset", "2025-03-14T23:30:00+05:00"},    // 19:30 Madrid
      {"late", "2025-03-14T22:59:00Z"},           // 23:59, lasts into the next day
      {"after", "2025-03-14T23:00:00Z"},
      {"far-offset", "2025-03-13T10:00:00-13:30"},  // 2025-03-13T23:30Z = 00:30 on the 14th
  };
  for (const auto& [id, start] : rows) {
    exec_sql(std::string("INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name) "
                         "VALUES ('") +
             id + "', '" + start + "', '" + start + "', 1200, 'Code')");
  }
  auto day = test::test_store().get_activities("2025-03-14");
  ASSERT_TRUE(day);
  std::vector<std::string> ids;
  for (const auto& a : *day) ids.push_back(a.id);
  // Text order of the stored start, as written.
  EXPECT_EQ(ids, (std::vector<std::string>{"far-offset", "first", "page-form", "late", "offset"}));
  // A limit keeps the first blocks of that same order.
  const struct {
    const char* name;
    std::int64_t limit;
    std::vector<std::string> ids;
  } limits[] = {{"one", 1, {"far-offset"}},
                {"three", 3, {"far-offset", "first", "page-form"}},
                {"more than the day holds", 50, ids}};
  for (const auto& c : limits) {
    SCOPED_TRACE(c.name);
    auto page = test::test_store().get_activities("2025-03-14", c.limit);
    ASSERT_TRUE(page);
    std::vector<std::string> got;
    for (const auto& a : *page) got.push_back(a.id);
    EXPECT_EQ(got, c.ids);
  }

  // None of these texts is a valid date, the quote-bearing one included. Each gives an empty day
  // and still counts as success.
  for (const char* not_a_date : {"", "yesterday", "2025-3-14", "2025-02-30", "' OR 1=1 --"}) {
    auto none = test::test_store().get_activities(not_a_date);
    ASSERT_TRUE(none) << not_a_date;
    EXPECT_TRUE(none->empty()) << not_a_date;
  }
}

// The range beside the exact date test must never drop a row the exact test keeps, whatever
// offset, separator or fraction the stored text uses and whatever the machine's zone.
TEST_F(StoreTest, DayRangeNeverExcludesARowTheExactDateTestKeeps) {
  // A fixed seed makes the 3000 rows the same on every run.
  std::mt19937 rng(42);
  const Instant base = t("2025-03-14T12:00:00Z");
  const char separators[] = {'T', 't', ' '};
  exec_sql("BEGIN");
  for (int i = 0; i < 3000; ++i) {
    const Instant at = base + seconds(std::uniform_int_distribution<int>(-4 * 86400, 4 * 86400)(rng));
    // The offsets are whole minutes up to ±23:59, the widest the stored text allows.
    const int offset = std::uniform_int_distribution<int>(-1439, 1439)(rng) * 60;
    std::string text = to_rfc3339_with_offset(at + milliseconds(rng() % 2 ? 0 : 250), offset);
    // Index 10 is the separator between date and time in the RFC 3339 text, replaced here by T, t
    // or a space.
    text[10] = separators[rng() % 3];
    // When the offset is zero, half the rows drop their last six characters, +00:00, for Z.
    if (offset == 0 && rng() % 2) text = text.substr(0, text.size() - 6) + "Z";
    exec_sql("INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name) VALUES ('r" +
             std::to_string(i) + "', '" + text + "', '" + text + "', 1, 'Code')");
  }
  exec_sql("COMMIT");
  // The zones reach far east, far west and a half-hour offset, so local days cut the stored
  // instants in very different places.
  for (const char* zone : {"UTC", "Europe/Madrid", "Pacific/Kiritimati", "Pacific/Pago_Pago", "America/St_Johns"}) {
    TzGuard tz(zone);
    for (const char* date : {"2025-03-11", "2025-03-12", "2025-03-14", "2025-03-16", "2025-03-17"}) {
      std::set<std::string> exact;
      test::with_db([&](sqlite3* db) {
        auto stmt = sqlite::Statement::prepare(
            db, "SELECT id FROM activities WHERE date(timestamp_start, 'localtime') = ?1");
        stmt->bind(1, date);
        while (stmt->step().value()) exact.insert(stmt->text(0));
        return 0;
      });
      std::set<std::string> ours;
      const auto day = test::test_store().get_activities(date);
      ASSERT_TRUE(day);
      for (const auto& a : *day) ours.insert(a.id);
      // Whole sets are compared, so the store's day may neither miss a row that SQLite's date test
      // keeps nor add one it drops.
      EXPECT_EQ(ours, exact) << zone << " " << date;
      // A day with no rows would make the equality pass without testing anything.
      EXPECT_FALSE(exact.empty()) << zone << " " << date;
    }
  }
}

TEST_F(StoreTest, DayQueryUsesTheStartIndex) {
  // start_range_sql and bind_start_range use parameters from ?2 on, because ?1 carries the date.
  const auto b = start_text_bounds({2025, 3, 14}, 1);
  const std::string plan = test::with_db([&](sqlite3* db) {
    auto stmt = sqlite::Statement::prepare(
        db, std::string("EXPLAIN QUERY PLAN SELECT ") + ACTIVITY_COLUMNS + " FROM activities WHERE " +
                start_range_sql("timestamp_start", 2) +
                " AND date(timestamp_start, 'localtime') = ?1 ORDER BY timestamp_start ASC");
    stmt->bind(1, "2025-03-14");
    bind_start_range(*stmt, b, 2);
    std::string all;
    while (stmt->step().value()) all += stmt->text(3) + "\n";
    return all;
  });
  EXPECT_NE(plan.find("USING INDEX idx_activities_date"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;  // the index already gives the order
}

TEST_F(StoreTest, ClientsReadMalformedListsAsEmptyAndAddKeepsKeywordsExact) {
  // Text that is not JSON, a JSON object and an array of numbers must all read back as empty
  // lists.
  exec_sql(
      "INSERT INTO clients (id, name, keywords, urls, project_ids) VALUES "
      "('broken', 'Broken', 'not json', '{\"a\":1}', '[1,2]')");
  ASSERT_TRUE(test::test_store().add_client("client-1", "Agencia \"Sol\"", {"seo", "say \"hi\"", "ñandú"}, "#123456"));
  // A second client with the same name is accepted.
  ASSERT_TRUE(test::test_store().add_client("client-2", "Agencia \"Sol\"", {"seo", "web"}, "#654321"));
  EXPECT_EQ(column("SELECT keywords || urls || project_ids FROM clients WHERE id = 'client-2'"),
            R"(["seo","web"][][])");
  auto clients = test::test_store().get_clients();
  ASSERT_TRUE(clients);
  std::map<std::string, Client> by_id;
  for (auto& c : *clients) by_id[c.id] = c;
  // The broken row's colour is the column default, because the insert gave none.
  EXPECT_EQ(by_id["broken"], (Client{"broken", "Broken", {}, {}, "#6366f1", {}}));
  EXPECT_EQ(by_id["client-1"].keywords, (std::vector<std::string>{"seo", "say \"hi\"", "ñandú"}));
  // The count of 14 is 11 seeds plus broken plus the two added here.
  EXPECT_EQ(clients->size(), 14u);
}

// A store from a build before the agency's list: its clients learn where they came from (the
// built-in ids are the seed, every other row the member's) and stay unarchived; nothing else moves.
TEST(StoreOpen, OldStoreClientsLearnTheirOriginAndStayUnarchived) {
  TempDir dir;
  const auto path = (dir.path() / "tracker.db").string();
  {
    auto conn = sqlite::open(path);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(sqlite::exec(conn->get(),
                             "CREATE TABLE clients (id TEXT PRIMARY KEY, name TEXT NOT NULL, keywords TEXT NOT NULL "
                             "DEFAULT '[]', urls TEXT NOT NULL DEFAULT '[]', color TEXT NOT NULL DEFAULT '#6366f1', "
                             "project_ids TEXT NOT NULL DEFAULT '[]', created_at TEXT DEFAULT (datetime('now')));"
                             "INSERT INTO clients (id, name, keywords, color) VALUES "
                             "('casa-lumbre', 'Casa Lumbre (editada)', '[\"lumbre\"]', '#f97316'), "
                             "('client-0001', 'Mío', '[\"mio\"]', '#123456');"));
  }
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(test::open_test_store(path));
    // casa-lumbre carries a built-in id, so it is marked seed. client-0001 is marked local, and
    // the missing seeds are added as seed. All are unarchived.
    EXPECT_EQ(column("SELECT group_concat(id || '=' || origin || '/' || archived, ' ') FROM (SELECT * FROM clients "
                     "WHERE id IN ('casa-lumbre', 'client-0001', 'internal', 'nube-fit') ORDER BY id)"),
              "casa-lumbre=seed/0 client-0001=local/0 internal=seed/0 nube-fit=seed/0");
    // The count of 12 is the two old rows plus the ten seeds that were absent.
    EXPECT_EQ(column("SELECT count(*) FROM clients"), "12");
    EXPECT_EQ(column("SELECT name FROM clients WHERE id = 'casa-lumbre'"), "Casa Lumbre (editada)");
  }
  auto mark = test::test_store().agency_list_mark();
  ASSERT_TRUE(mark);
  // No agency list has been applied yet, so no mark is stored.
  EXPECT_EQ(*mark, std::nullopt);
}

Client agency_client(std::string id, std::string name, std::vector<std::string> keywords, std::string color,
                     bool archived = false) {
  return Client{std::move(id), std::move(name), std::move(keywords), {}, std::move(color), {}, archived};
}

// The seed list as the agency's server first answers it: the same ids, names and colours.
std::vector<Client> seed_list(std::initializer_list<const char*> without = {}) {
  std::vector<Client> out;
  for (const Client& c : agency_config().seed_clients) {
    if (std::ranges::find_if(without, [&](const char* id) { return c.id == id; }) == without.end()) out.push_back(c);
  }
  return out;
}

std::vector<Client> plus(std::vector<Client> list, const Client& c) {
  list.push_back(c);
  return list;
}

// One client row as "name|colour|origin|archived", or "" when there is none.
std::string client_row(const std::string& id) {
  // The value() on the step result fails the test on an SQLite error, and no row gives "".
  return test::with_db([&](sqlite3* db) {
    auto stmt = sqlite::Statement::prepare(
        db, "SELECT name || '|' || color || '|' || origin || '|' || archived FROM clients WHERE id = ?1");
    stmt->bind(1, id);
    return stmt->step().value() ? stmt->text(0) : std::string();
  });
}

TEST_F(StoreTest, TheAgencysListReplacesSeedsArchivesWhatItDropsAndLeavesTheMembersOwn) {
  struct Row {
    const char* name;
    std::vector<std::vector<Client>> lists;   // applied in turn; the last one's outcome is checked
    std::map<std::string, std::string> rows;  // id -> client_row()
    bool last_changed;
  };
  const Row rows[] = {
      {"the seed list sent back makes the seed rows the agency's",
       {seed_list()},
       {{"casa-lumbre", "Casa Lumbre|#f97316|agency|0"}, {"internal", "Internal|#64748b|agency|0"}},
       true},
      {"a seed the agency does not list is archived with its name and colour",
       {seed_list({"casa-lumbre"})},
       {{"casa-lumbre", "Casa Lumbre|#f97316|seed|1"}, {"nube-fit", "NubeFit|#a855f7|agency|0"}},
       true},
      {"an agency client it stops listing is archived",
       {plus(seed_list(), agency_client("client-a1", "Nuevo", {"zafiro"}, "#0a0b0c")), seed_list()},
       {{"client-a1", "Nuevo|#0a0b0c|agency|1"}},
       true},
      {"a new, a renamed and an archived client arrive as listed",
       {plus(plus(seed_list({"nube-fit"}), agency_client("nube-fit", "Nube Fit", {"nube"}, "#000000", true)),
             agency_client("client-a1", "Nuevo", {"zafiro"}, "#0a0b0c"))},
       {{"nube-fit", "Nube Fit|#000000|agency|1"}, {"client-a1", "Nuevo|#0a0b0c|agency|0"}},
       true},
      {"an archived client listed again comes back",
       {seed_list({"casa-lumbre"}), seed_list()},
       {{"casa-lumbre", "Casa Lumbre|#f97316|agency|0"}},
       true},
      {"the member's own client stays theirs, even under an agency client's id",
       {plus(seed_list(), agency_client("client-local", "De la agencia", {"agencia"}, "#ffffff"))},
       {{"client-local", "Mío|#654321|local|0"}},
       true},
      {"the internal client is not archived when missing",
       {std::vector<Client>{}},
       {{"internal", "Internal|#64748b|seed|0"},
        {"verdemar-hoteles", "Verdemar Hoteles|#0ea5e9|seed|1"},
        {"client-local", "Mío|#654321|local|0"}},
       true},
      {"the same list again changes nothing", {seed_list({"bodega-alcor"}), seed_list({"bodega-alcor"})}, {}, false},
  };
  // std::deque never relocates existing elements on emplace_back, so each TempDir keeps its
  // address while the store opened in it is in use.
  std::deque<TempDir> dirs;  // a store of its own for each row
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::open_fresh_store(dirs.emplace_back());
    ASSERT_TRUE(test::test_store().add_client("client-local", "Mío", {"mio"}, "#654321"));
    // project_ids set on a seed must survive every list applied, as the check below each row
    // shows.
    exec_sql("UPDATE clients SET project_ids = '[\"p1\"]' WHERE id = 'casa-lumbre'");
    Result<bool> changed = false;
    std::int64_t version = 0;
    for (const auto& list : row.lists) {
      // Each list in a row gets the next version, so the mark checked at the end holds the last
      // list's version.
      changed = test::test_store().apply_agency_clients(list, AgencyListMark{"http://agency", ++version});
      ASSERT_TRUE(changed) << changed.error();
    }
    EXPECT_EQ(*changed, row.last_changed);
    // The internal case shows an empty list archives every seed but internal, keeps their origin
    // as seed, and leaves the member's own client alone.
    for (const auto& [id, expected] : row.rows) EXPECT_EQ(client_row(id), expected) << id;
    EXPECT_EQ(column("SELECT project_ids FROM clients WHERE id = 'casa-lumbre'"), R"(["p1"])");
    EXPECT_EQ(test::test_store().agency_list_mark().value(), (AgencyListMark{"http://agency", version}));
  }
}

// Past time keeps the name and colour of a client the agency archived; the list still holds it.
TEST_F(StoreTest, AnArchivedClientStillNamesAndColoursItsPastTime) {
  ASSERT_TRUE(test::test_store().insert_activity(block("a", "2025-03-14T09:00:00Z", "2025-03-14T10:00:00Z", 3600)));
  ASSERT_TRUE(test::test_store().update_activity_client("a", "casa-lumbre"));
  ASSERT_TRUE(test::test_store().apply_agency_clients(seed_list({"casa-lumbre"}), AgencyListMark{"http://a", 1}));
  // UTC puts the 09:00Z block on the 14th for the summary.
  TzGuard utc("UTC");
  auto day = test::test_store().get_daily_summary("2025-03-14");
  ASSERT_TRUE(day);
  ASSERT_EQ(day->by_client.size(), 1u);
  // The summary still takes the name and colour from the archived row.
  EXPECT_EQ(day->by_client[0], (ClientTime{"casa-lumbre", "Casa Lumbre", 3600, "#f97316"}));
  auto clients = test::test_store().get_clients().value();
  const auto it = std::ranges::find(clients, std::string("casa-lumbre"), &Client::id);
  ASSERT_NE(it, clients.end());
  EXPECT_TRUE(it->archived);
  EXPECT_EQ(to_json(*it)["archived"], true);
}

// The classifier reloads at once when the generation moved: every write of the list through the
// store moves it, a list applied without a change does not, and a failed write leaves the list
// and its version as they were.
TEST_F(StoreTest, ClientWritesMoveTheGenerationAndAFailedListLeavesEverythingAsItWas) {
  Store& store = test::test_store();
  auto generation = store.clients_generation();
  ASSERT_TRUE(store.add_client("client-1", "Uno", {}, "#111111"));
  // Adding a client moves the generation by exactly one.
  EXPECT_EQ(store.clients_generation(), ++generation);
  ASSERT_TRUE(store.apply_agency_clients(seed_list(), AgencyListMark{"http://a", 1}));
  EXPECT_EQ(store.clients_generation(), ++generation);
  ASSERT_TRUE(store.apply_agency_clients(seed_list(), AgencyListMark{"http://a", 2}));
  // The same list under a new version changes no client, so the generation stays.
  EXPECT_EQ(store.clients_generation(), generation);

  // The trigger makes any insert into settings abort with its own message. The apply fails with
  // that text, and neither the client rows, the mark nor the generation move, so the list and its
  // mark land together or not at all.
  exec_sql("CREATE TRIGGER no_version BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disk is tired'); END");
  auto failed = store.apply_agency_clients(seed_list({"casa-lumbre"}), AgencyListMark{"http://a", 3});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk is tired");
  EXPECT_EQ(client_row("casa-lumbre"), "Casa Lumbre|#f97316|agency|0");
  EXPECT_EQ(store.agency_list_mark().value(), (AgencyListMark{"http://a", 2}));
  EXPECT_EQ(store.clients_generation(), generation);
}

}  // namespace
}  // namespace orbanel
