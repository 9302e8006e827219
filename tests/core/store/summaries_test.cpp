/*
 * Tests the store's daily, month and range summaries over an SQLite store of activity rows whose
 * start texts vary in offset, separator, fraction and local date, with the process time zone set
 * to Europe/Madrid. The fixture opens a fresh store, replaces the clients with three known ones,
 * and stores rows through add(), numbering their ids from rows_. The expectations fix which rows
 * count (idle time stays out of totals, and the local date of the start picks the day), how lists
 * are ordered, and what invalid input returns. The last tests hold LocalDayFinder and the index
 * range conditions against SQLite's date(..., 'localtime').
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <tuple>

#include "core/store/day_range.h"
#include "core/store/store.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

using test::exec_sql;
using test::TempDir;

// Local dates are Madrid's: +01:00 in winter, +02:00 in summer.
class Summaries : public testing::Test {
 protected:
  // TZ is set and tzset() called before any summary is built, because every expected local date
  // depends on Madrid's offsets. The clients table is emptied and refilled so that names and
  // colours in the expectations are exactly these three.
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    test::open_fresh_store(dir_);
    exec_sql("DELETE FROM clients");
    exec_sql(
        "INSERT INTO clients (id, name, color) VALUES ('acme', 'Acme', '#111111'), ('beta', 'Beta', '#222222'), "
        "('gamma', 'Gamma', '#333333')");
  }
  // Undoes the zone change so that later tests in the same process do not inherit Madrid time.
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }

  // One stored block; the start text is stored exactly as given.
  void add(const std::string& start, std::int64_t seconds, const char* client, const char* category, bool idle = false,
           bool meeting = false) {
    // A null pointer becomes SQL NULL and any other text is wrapped in single quotes, so client_id
    // and category can be stored as NULL. The end timestamp repeats the start, and only
    // duration_seconds carries the length.
    const auto q = [](const char* v) { return v ? "'" + std::string(v) + "'" : std::string("NULL"); };
    exec_sql(
        "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, client_id, "
        "category, is_idle, is_meeting) VALUES ('" +
        std::to_string(++rows_) + "', '" + start + "', '" + start + "', " + std::to_string(seconds) + ", 'App', " +
        q(client) + ", " + q(category) + ", " + (idle ? "1" : "0") + ", " + (meeting ? "1" : "0") + ")");
  }

  TempDir dir_;
  // Pre-incremented in add(), so ids run '1', '2', … and stay unique within one test.
  int rows_ = 0;
};

// The 600 s idle row goes only to idleSeconds. The 300 s meeting row counts in the total,
// meetingSeconds, byClient and byCategory, and leaves productiveSeconds at 0, so productive time
// here is total minus meeting time.
TEST_F(Summaries, DayTotalsSplitIdleAndMeetingTime) {
  add("2025-03-14T09:00:00+00:00", 600, nullptr, "idle", /*idle=*/true);
  add("2025-03-14T09:10:00+00:00", 300, "acme", "meeting", false, /*meeting=*/true);
  const auto s = test::test_store().get_daily_summary("2025-03-14");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(to_json(*s), Json::parse(R"({"date":"2025-03-14","totalSeconds":300,"productiveSeconds":0,
    "meetingSeconds":300,"idleSeconds":600,
    "byClient":[{"clientId":"acme","clientName":"Acme","seconds":300,"color":"#111111"}],
    "byCategory":[{"category":"meeting","seconds":300}]})"));
}

// byClient is sorted by seconds, largest first. A client id with no clients row ("ghost") gets an
// empty name and the colour #6366f1. The null-client email row is left out of byClient but still
// counted by category. design is 100 + 300 = 400, and the 900 s idle row is in neither list.
TEST_F(Summaries, DayListsEveryClientAndCategoryLargestFirst) {
  add("2025-03-14T08:00:00+00:00", 100, "acme", "design");
  add("2025-03-14T08:10:00+00:00", 450, "beta", nullptr);
  add("2025-03-14T08:20:00+00:00", 200, "ghost", "unknown");  // no client row
  add("2025-03-14T08:30:00+00:00", 300, "gamma", "design");
  add("2025-03-14T08:40:00+00:00", 900, "acme", "idle", true);  // idle: in no list
  add("2025-03-14T08:50:00+00:00", 50, nullptr, "email");       // no client: not in byClient
  const auto s = test::test_store().get_daily_summary("2025-03-14");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->by_client, (std::vector<ClientTime>{{"beta", "Beta", 450, "#222222"},
                                                   {"gamma", "Gamma", 300, "#333333"},
                                                   {"ghost", "", 200, "#6366f1"},
                                                   {"acme", "Acme", 100, "#111111"}}));
  // A NULL category and the text 'unknown' are two groups with the same name.
  EXPECT_EQ(s->by_category,
            (std::vector<CategoryTime>{{"unknown", 450}, {"design", 400}, {"unknown", 200}, {"email", 50}}));
}

// Each row is 1200 s. In March Madrid is +01:00, so 22:59Z is 23:59 on the 14th. 23:30Z is 00:30
// on the 15th. 05:00+05:00 is 00:00Z, which is 01:00 on the 15th. 19:30-05:00 is 00:30Z, which is
// 01:30 on the 15th. In July (+02:00), 22:30Z is 00:30 on 2 July.
TEST_F(Summaries, BlockCountsForTheLocalDateItStartsOn) {
  struct Row {
    const char* start;
    const char* local_day;
  } rows[] = {
      {"2025-03-14T22:59:00+00:00", "2025-03-14"},  // 23:59 local, runs past midnight
      {"2025-03-14T23:30:00+00:00", "2025-03-15"},  // 00:30 local next day
      {"2025-03-15 05:00:00+05:00", "2025-03-15"},  // other offset and separator: 01:00 local
      {"2025-03-14T19:30:00-05:00", "2025-03-15"},  // 00:30Z -> 01:30 local
      {"2025-07-01T22:30:00Z", "2025-07-02"},       // summer time: 00:30 local
  };
  for (const auto& r : rows) add(r.start, 1200, "acme", "design");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.start);
    const auto s = test::test_store().get_daily_summary(r.local_day);
    ASSERT_TRUE(s) << s.error();
    // At least rather than equal, because three of the rows share 2025-03-15. The exact totals are
    // checked after the loop: 1200 for the 14th and 3600 for the 15th.
    EXPECT_GE(s->total_seconds, 1200);
  }
  EXPECT_EQ(test::test_store().get_daily_summary("2025-03-14")->total_seconds, 1200);
  EXPECT_EQ(test::test_store().get_daily_summary("2025-03-15")->total_seconds, 3 * 1200);
}

// None of these texts is a valid YYYY-MM-DD date: unpadded, with a trailing space, 30 February, or
// not a date at all. Each one still yields success, with the text echoed as date, zero seconds and
// empty lists, not an error.
TEST_F(Summaries, TextsThatAreNoDateGiveEmptySummaries) {
  add("2025-03-14T09:00:00+00:00", 60, "acme", "design");
  for (const char* text : {"", "2025-3-14", "2025-03-14 ", "2025-02-30", "'; DROP TABLE activities; --", "%"}) {
    const auto s = test::test_store().get_daily_summary(text);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(to_json(*s), to_json(DailySummary{.date = text, .by_client = {}, .by_category = {}}));
  }
}

// The month summary lists only days that have rows. For 1 March: 100 + 400 + 300 + 200 + 70
// (23:30Z on 28 February is 00:30 local) = 1070, and productive is 1070 − 400 meeting = 670.
// acme's 170 s is fourth, so it is cut from topClients, whose entries carry an empty clientId. The
// row at 22:30Z on 31 March falls on 1 April, and 9 March, with idle rows only, is listed with
// zeros.
TEST_F(Summaries, MonthListsTrackedDaysWithTopThreeClients) {
  add("2025-03-01T10:00:00+00:00", 100, "acme", "design");
  add("2025-03-01T11:00:00+00:00", 400, "beta", "design", false, true);
  add("2025-03-01T12:00:00+00:00", 300, "ghost", "design");
  add("2025-03-01T13:00:00+00:00", 200, "gamma", "design");
  add("2025-03-01T14:00:00+00:00", 999, "acme", "idle", true);
  add("2025-03-09T10:00:00+00:00", 500, "acme", "idle", true);  // idle only: listed with zeros
  add("2025-02-28T23:30:00+00:00", 70, "acme", "design");       // local 2025-03-01 00:30
  add("2025-03-31T22:30:00+00:00", 80, "acme", "design");       // local 2025-04-01 (summer time)
  const auto m = test::test_store().get_month_summary(2025, 3);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(to_json(*m), Json::parse(R"([
    {"date":"2025-03-01","totalSeconds":1070,"productiveSeconds":670,"topClients":[
      {"clientId":"","clientName":"Beta","seconds":400,"color":"#222222"},
      {"clientId":"","clientName":"","seconds":300,"color":"#6366f1"},
      {"clientId":"","clientName":"Gamma","seconds":200,"color":"#333333"}]},
    {"date":"2025-03-09","totalSeconds":0,"productiveSeconds":0,"topClients":[]}])"));

  struct Case {
    std::int32_t year;
    std::uint32_t month;
    size_t days;
  } cases[] = {{2025, 4, 1}, {2025, 2, 0}, {2025, 13, 0}, {2025, 0, 0},       {2025, 4294967295u, 0}, {-2025, 3, 0},
               {0, 3, 0},    {1012, 3, 0}, {9999, 12, 0}, {2147483647, 1, 0}, {-2147483647 - 1, 1, 0}};
  for (const auto& c : cases) {
    const auto r = test::test_store().get_month_summary(c.year, c.month);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->size(), c.days) << c.year << "-" << c.month;
  }
}

// Days beyond the years the nanosecond clock holds (1677 to 2262) are still found, and
// asking for them is no overflow (found by the dispatch fuzzer with the year 1012).
TEST_F(Summaries, DaysFarFromNowAreReachable) {
  // Each start is 10:00 UTC, far from midnight, so its local date is the same calendar day.
  const std::pair<const char*, const char*> rows[] = {{"0000-01-01T10:00:00+00:00", "0000-01-01"},
                                                      {"1012-03-01T10:00:00+00:00", "1012-03-01"},
                                                      {"2300-06-15T10:00:00+00:00", "2300-06-15"},
                                                      {"9999-12-31T10:00:00+00:00", "9999-12-31"}};
  for (const auto& [start, day] : rows) add(start, 60, "acme", "design");
  for (const auto& [start, day] : rows) {
    SCOPED_TRACE(day);
    const auto d = test::test_store().get_daily_summary(day);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->total_seconds, 60);
    // atoi stops at the first '-', so "1012-03-01" gives 1012, and day + 5 points at "03-01",
    // giving month 3. "0000-01-01" gives year 0.
    const int year = std::atoi(day);
    const auto m = test::test_store().get_month_summary(year, unsigned(std::atoi(day + 5)));
    ASSERT_TRUE(m) << m.error();
    ASSERT_EQ(m->size(), 1u);
    EXPECT_EQ(m->front().date, day);
  }
}

// In the range 10–16 March: 100 + 300 + 200 + 250 + 100 = 950 total, with 300 of meetings, so 650
// productive, and 700 idle. Both 999 s rows fall on local days just outside the range. design is
// 100 + 300 = 400, and the NULL category and the text 'unknown' stay two separate entries.
TEST_F(Summaries, RangeSumsItsDaysWithEveryClientAndCategory) {
  add("2025-03-10T08:00:00+00:00", 100, "acme", "design");
  add("2025-03-12T08:00:00+00:00", 300, "beta", "design", false, /*meeting=*/true);
  add("2025-03-12T09:00:00+00:00", 200, "ghost", nullptr);    // no client row, no category
  add("2025-03-16T22:30:00+00:00", 250, "gamma", "unknown");  // local 23:30 on the last day
  add("2025-03-16T23:30:00+00:00", 999, "acme", "design");    // local 00:30 the day after
  add("2025-03-09T22:59:00+00:00", 999, "acme", "design");    // local 23:59 the day before
  add("2025-03-11T08:00:00+00:00", 700, "acme", "idle", /*idle=*/true);
  add("2025-03-13T08:00:00+00:00", 100, nullptr, "email");
  const auto r = test::test_store().get_range_summary("2025-03-10", "2025-03-16");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(to_json(*r), Json::parse(R"({"from":"2025-03-10","to":"2025-03-16","totalSeconds":950,
    "productiveSeconds":650,"meetingSeconds":300,"idleSeconds":700,
    "byClient":[{"clientId":"beta","clientName":"Beta","seconds":300,"color":"#222222"},
                {"clientId":"gamma","clientName":"Gamma","seconds":250,"color":"#333333"},
                {"clientId":"ghost","clientName":"","seconds":200,"color":"#6366f1"},
                {"clientId":"acme","clientName":"Acme","seconds":100,"color":"#111111"}],
    "byCategory":[{"category":"design","seconds":400},{"category":"unknown","seconds":250},
                  {"category":"unknown","seconds":200},{"category":"email","seconds":100}]})"));

  // One day, the 12th, is 300 + 200 = 500. Widening to 9–17 March adds both 999 s rows. 2024-03-16
  // to 2025-03-16 is 366 days counted inclusively and is still summed, while one day more gives 0.
  // An end before the start, or a date that does not exist, also gives 0. Every case echoes from
  // and to unchanged.
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::int64_t total;
  } cases[] = {
      {"one day", "2025-03-12", "2025-03-12", 500},
      {"the days around it", "2025-03-09", "2025-03-17", 950 + 999 + 999},
      {"366 days", "2024-03-16", "2025-03-16", 950 + 999},
      {"367 days: over the limit", "2024-03-15", "2025-03-16", 0},
      {"the end before the start", "2025-03-16", "2025-03-10", 0},
      {"no date", "2025-03-10", "2025-03-32", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = test::test_store().get_range_summary(c.from, c.to);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->total_seconds, c.total);
    EXPECT_EQ(got->from, c.from);
    EXPECT_EQ(got->to, c.to);
  }
}

// The finder answers for the store's own form and leaves to date() whatever it cannot be sure
// of; where it answers, it agrees with date().
TEST_F(Summaries, LocalDayFinderAnswersOnlyWhereItAgreesWithDate) {
  struct Case {
    const char* name;
    const char* text;
    bool answers;
  } cases[] = {
      {"the store's form", "2025-03-12T09:30:05+00:00", true},
      {"with a fraction", "2025-03-12T09:30:05.123456789+00:00", true},
      {"with Z", "2025-03-12T09:30:05Z", true},
      {"local 23:30 belongs to its own day", "2025-03-12T22:30:00+00:00", true},
      {"local 00:30 belongs to the next", "2025-03-12T23:30:00+00:00", true},
      {"summer time", "2025-04-02T21:59:30+00:00", true},
      {"a second before local midnight", "2025-03-12T22:59:59.9996+00:00", false},
      {"at local midnight", "2025-03-12T23:00:00+00:00", false},
      {"at the change to summer time", "2025-03-30T01:00:01+00:00", false},
      {"other offset", "2025-03-12T09:30:05+01:00", false},
      {"space separator", "2025-03-12 09:30:05+00:00", false},
      {"no seconds", "2025-03-12T09:30+00:00", false},
      {"a fraction without digits", "2025-03-12T09:30:05.+00:00", false},
      {"lower-case z", "2025-03-12T09:30:05z", false},
      {"a day the month does not have", "2025-02-30T09:30:05+00:00", false},
      {"hour 24", "2025-03-12T24:00:00+00:00", false},
      {"before the range's first day, still answered", "2025-02-27T12:00:00+00:00", true},
  };
  // day_index returns the local day as an offset from 1 March 2025, or nothing when it declines
  // the text. It answers only the store's own form (T separator, seconds, +00:00 or upper-case Z,
  // a real date). It also declines starts at and just before local midnight and just after the
  // change to summer time, leaving those to date().
  const LocalDayFinder finder(CivilDate{2025, 3, 1}, 31);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = finder.day_index(c.text);
    EXPECT_EQ(index.has_value(), c.answers);
    if (!index) continue;
    const auto date = test::with_db([&](sqlite3* db) {
      auto s = sqlite::Statement::prepare(db, "SELECT date(?1, 'localtime')");
      s->bind(1, std::string(c.text));
      (void)s->step();
      return s->text(0);
    });
    using namespace std::chrono;
    // The index can be negative: 27 February gives −2, and sys_days arithmetic lands back on
    // 2025-02-27 for comparison with date()'s text.
    const auto day = sys_days{2025y / March / 1} + days{*index};
    EXPECT_EQ(date_text(day), date);
  }
  // Outside the years the C library is asked as they are, date() decides every row.
  EXPECT_FALSE(LocalDayFinder(CivilDate{2040, 3, 1}, 31).day_index("2040-03-12T09:30:05+00:00"));
  EXPECT_FALSE(LocalDayFinder(CivilDate{1969, 3, 1}, 31).day_index("1969-03-12T09:30:05+00:00"));
}

// The pass over a range's rows reads the summary index alone, never the table.
TEST_F(Summaries, RangePassReadsOnlyTheSummaryIndex) {
  // The condition from start_range_sql is built on parameter 1 and bound to start_text_bounds for
  // the 31 days of March 2025. In EXPLAIN QUERY PLAN, column 3 of each row is the detail text. A
  // covering index means every selected column comes from idx_activities_summary, so selecting a
  // column it lacks would make this fail.
  const std::string plan = test::with_db([&](sqlite3* db) {
    auto stmt = sqlite::Statement::prepare(
        db,
        "EXPLAIN QUERY PLAN SELECT a.timestamp_start, a.duration_seconds, a.is_idle, a.is_meeting, a.client_id, "
        "a.category FROM activities a WHERE " +
            start_range_sql("a.timestamp_start", 1));
    bind_start_range(*stmt, start_text_bounds({2025, 3, 1}, 31), 1);
    std::string all;
    while (stmt->step().value()) all += stmt->text(3) + "\n";
    return all;
  });
  EXPECT_NE(plan.find("USING COVERING INDEX idx_activities_summary"), std::string::npos) << plan;
}

// The index range must never change a result: compare with the plain date() form over a
// store with mixed offsets and separators, day by day and month by month.
TEST_F(Summaries, RangeConditionsAgreeWithPlainDateTest) {
  // The fixed seed makes the 3000 rows identical on every run. Months run from 2 to 4, and days
  // from 1 to 28, or up to 31 in March. Odd i mixes offsets and the separators 'T', ' ' and 't'. i
  // divisible by 4 uses the store's form with seconds 50–59 or 00–09 around 23:00Z, 22:00Z and
  // 01:00Z, which are Madrid's winter and summer midnights and the summer-time changes. The rest
  // use the store's form at random times.
  std::mt19937 rng(7);
  const char* clients[] = {"acme", "beta", "gamma", "ghost", nullptr};
  const char* offsets[] = {"+00:00", "Z", "+05:30", "-08:00", "+13:00", "-11:00", "+01:00"};
  const char seps[] = {'T', ' ', 't'};
  // Most rows in the store's own form, with fractions and seconds close to local midnights and
  // to the changes of summer time, where the pass reads the day without date().
  const char* fractions[] = {"", ".5", ".9996", ".0004", ".123456789"};
  const char* edges[] = {"22:59:5", "23:00:0", "21:59:5", "22:00:0", "00:59:5", "01:00:0"};
  // A single transaction around the 3040 inserts, ended by the COMMIT below.
  exec_sql("BEGIN");
  for (int i = 0; i < 3000; ++i) {
    char start[64];
    const int month = 2 + int(rng() % 3), day = 1 + int(rng() % 28 + (month == 3 ? 3 : 0));
    if (i % 2) {
      std::snprintf(start, sizeof start, "2025-%02d-%02d%c%02d:%02d:00%s", month, std::min(day, 28), seps[rng() % 3],
                    int(rng() % 24), int(rng() % 60), offsets[rng() % 7]);
    } else if (i % 4 == 0) {
      std::snprintf(start, sizeof start, "2025-%02d-%02dT%s%d%s+00:00", month, std::min(day, month == 3 ? 31 : 28),
                    edges[rng() % 6], int(rng() % 10), fractions[rng() % 5]);
    } else {
      std::snprintf(start, sizeof start, "2025-%02d-%02dT%02d:%02d:%02d%s%s", month, std::min(day, 28), int(rng() % 24),
                    int(rng() % 60), int(rng() % 60), fractions[rng() % 5], rng() % 2 ? "+00:00" : "Z");
    }
    add(start, 1 + rng() % 3000, clients[rng() % 5], rng() % 4 ? "design" : nullptr, rng() % 5 == 0, rng() % 4 == 0);
  }
  // Both summer-time changes of the year, second by second around them.
  for (const char* change : {"2025-03-30T00:59:5", "2025-03-30T01:00:0", "2025-10-26T00:59:5", "2025-10-26T01:00:0"})
    for (int sec = 0; sec < 10; ++sec) add(change + std::to_string(sec) + ".7+00:00", 60, "acme", "design");
  exec_sql("COMMIT");

  // This is the reference sum: every non-idle row whose start date() reads as the given local
  // date. Only the sum (.first) is compared; the count goes unused.
  auto plain_total = [](const std::string& date) {
    return test::with_db([&](sqlite3* db) {
      auto s = sqlite::Statement::prepare(db,
                                          "SELECT COALESCE(SUM(duration_seconds), 0), COUNT(*) FROM activities "
                                          "WHERE date(timestamp_start, 'localtime') = ?1 AND is_idle = 0");
      s->bind(1, date);
      (void)s->step();
      return std::pair{s->int64(0), s->int64(1)};
    });
  };
  // Lists in a fixed order, since equal times may come in either.
  const auto sorted = [](auto list) {
    // Sorting by the JSON text gives one order for entries with equal seconds, which the store may
    // return in either order.
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return to_json(a).dump() < to_json(b).dump(); });
    return list;
  };
  std::int64_t grand = 0;
  // January is asked too, because a row at +13:00 dated 1 February can fall on local 31 January.
  // Each listed day must agree three ways: the daily summary with the date() reference and with
  // the month entry, and a one-day range with the daily summary, lists included.
  for (unsigned month = 1; month <= 11; ++month) {
    const auto m = test::test_store().get_month_summary(2025, month);
    ASSERT_TRUE(m) << m.error();
    std::int64_t month_total = 0;
    for (const auto& day : *m) {
      SCOPED_TRACE(day.date);
      const auto d = test::test_store().get_daily_summary(day.date);
      ASSERT_TRUE(d) << d.error();
      EXPECT_EQ(d->total_seconds, plain_total(day.date).first);
      EXPECT_EQ(d->total_seconds, day.total_seconds);
      EXPECT_EQ(d->productive_seconds, day.productive_seconds);
      const auto r = test::test_store().get_range_summary(day.date, day.date);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(std::tuple(r->total_seconds, r->productive_seconds, r->meeting_seconds, r->idle_seconds),
                std::tuple(d->total_seconds, d->productive_seconds, d->meeting_seconds, d->idle_seconds));
      EXPECT_EQ(sorted(r->by_client), sorted(d->by_client));
      EXPECT_EQ(sorted(r->by_category), sorted(d->by_category));
      month_total += day.total_seconds;
    }
    char first[16], last[16];
    std::snprintf(first, sizeof first, "2025-%02u-01", month);
    // The last day is 28 for February and 30 for every other month, so 31 March lies outside the
    // whole-month range. The filter below therefore drops it: "2025-03-31" > "2025-03-30" as text,
    // since all dates are zero-padded.
    std::snprintf(last, sizeof last, "2025-%02u-%02u", month, month == 2 ? 28u : 30u);
    const auto whole = test::test_store().get_range_summary(first, last);
    ASSERT_TRUE(whole) << whole.error();
    std::int64_t days_total = 0;
    for (const auto& day : *m)
      if (day.date <= last) days_total += day.total_seconds;
    EXPECT_EQ(whole->total_seconds, days_total) << first;
    grand += month_total;
  }
  // The month totals added together must equal every non-idle row that date() can place on a local
  // day, so no month summary misses a row or counts one twice.
  const auto all = test::with_db([](sqlite3* db) {
    auto s = sqlite::Statement::prepare(db,
                                        "SELECT SUM(duration_seconds) FROM activities WHERE is_idle = 0 "
                                        "AND date(timestamp_start, 'localtime') IS NOT NULL");
    (void)s->step();
    return s->int64(0);
  });
  EXPECT_EQ(grand, all);
}

}  // namespace
}  // namespace orbanel
