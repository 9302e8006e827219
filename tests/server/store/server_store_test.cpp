// The server's store, run on both back ends: members and their token hashes, the upsert by
// (member, activity id), and the sums the day figures are built from.
#include "store/server_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <algorithm>
#include <functional>
#include <latch>
#include <thread>
#include <limits>
#include <map>

#include "core/base/utf8.h"
#include "core/store/sqlite.h"
#include "core/sync/sync_wire.h"
#include "store/driver.h"
#include "store_kinds.h"
#include "support/test_support.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

// The test texts are all well-formed, so the parse result is used without a check.
Instant at(const char* text) { return parse_rfc3339(text)->utc; }

// Builds a block whose end is its start plus the given seconds, with duration_seconds equal to
// that count, so the sums match the durations. The title is "title of " plus the id, so block("",
// ...) gives "title of ". Tests then override single fields.
Activity block(const char* id, const char* start, std::int64_t seconds) {
  Activity a;
  a.id = id;
  a.timestamp_start = at(start);
  a.timestamp_end = a.timestamp_start + std::chrono::seconds(seconds);
  a.duration_seconds = seconds;
  a.app_name = "Code";
  a.window_title = std::string("title of ") + id;
  a.category = "development";
  a.confidence_score = 0.5;
  return a;
}

// The wire form: what was sent is what must be kept (NaN compares as null there).
std::vector<Json> wire(const std::vector<Activity>& list) {
  // The order of the list is kept, so comparing the results also checks the order that
  // activities_of returns.
  std::vector<Json> out;
  for (const Activity& a : list) out.push_back(to_json(to_wire(a)));
  return out;
}

class ServerStoreTest : public test_stores::StoreKindTest {
 protected:
  // A refused add is only a non-fatal failure here and yields a default Member, so the test goes
  // on and the later id checks show the damage.
  Member add(const std::string& name, const char* role, const std::string& token) {
    auto m = store->add_member(name, role, token_hash(token));
    EXPECT_TRUE(m) << m.error();
    return m.value_or(Member{});
  }
};

TEST_P(ServerStoreTest, MembersAreFoundByTokenHashUntilRevokedAndANameCanBeGivenANewToken) {
  const Member ana = add("Ana", ROLE_ADMIN, "token-ana");
  const Member luis = add("Luis", ROLE_MEMBER, "token-luis");
  EXPECT_NE(ana.id, luis.id);

  // The outer result fails only on a store error, and the inner optional is empty when no member
  // holds the hash.
  auto found = store->member_by_token_hash(token_hash("token-luis"));
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, luis.id);
  EXPECT_EQ((*found)->role, ROLE_MEMBER);
  EXPECT_FALSE(store->member_by_token_hash(token_hash("token-nobody"))->has_value());

  // The refusal comes as the name_taken kind with this exact text, not as a store failure, because
  // the name still has a live token.
  auto taken = store->add_member("Luis", ROLE_MEMBER, token_hash("token-other"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, StoreRefusal::name_taken);
  EXPECT_EQ(taken.error().text, "a member named \"Luis\" already holds a token; revoke it first");

  // revoke_member reports true only when it actually took a token away. A second revocation and an
  // unknown name both give false.
  EXPECT_EQ(store->revoke_member("Luis"), true);
  EXPECT_EQ(store->revoke_member("Luis"), false);
  EXPECT_EQ(store->revoke_member("Nobody"), false);
  EXPECT_FALSE(store->member_by_token_hash(token_hash("token-luis"))->has_value());

  // The half second must survive storage, as last_seen is compared exactly below.
  ASSERT_TRUE(store->record_contact(ana.id, at("2025-03-14T09:00:00.5Z")));
  // A revoked member stays listed, with its revoked flag set. A member never contacted has no
  // last_seen.
  auto members = store->members();
  ASSERT_TRUE(members) << members.error();
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].name, "Ana");
  EXPECT_EQ((*members)[0].last_seen, at("2025-03-14T09:00:00.5Z"));
  EXPECT_FALSE((*members)[0].revoked);
  EXPECT_EQ((*members)[1].name, "Luis");
  EXPECT_FALSE((*members)[1].last_seen);
  EXPECT_TRUE((*members)[1].revoked);

  // A revoked member gets a new token and role and stays the same member, history included.
  const Member again = add("Luis", ROLE_ADMIN, "token-luis-2");
  // Re-adding a revoked name reuses the member's id, so its stored activities stay attached. The
  // old token stops matching, as the last check shows.
  EXPECT_EQ(again.id, luis.id);
  EXPECT_EQ(again.role, ROLE_ADMIN);
  EXPECT_TRUE(store->member_by_token_hash(token_hash("token-luis-2"))->has_value());
  EXPECT_FALSE(store->member_by_token_hash(token_hash("token-luis"))->has_value());
}

// The upsert key is the pair (member, id), so the second member's "a1" is a separate row that the
// first member's corrections never touch.
TEST_P(ServerStoreTest, AnIdSentAgainReplacesItsVersionForThatMemberOnly) {
  const Member ana = add("Ana", ROLE_ADMIN, "t1");
  const Member eva = add("Eva", ROLE_MEMBER, "t2");
  Activity full = block("a1", "2025-03-14T09:00:00.250Z", 600);
  full.url = "https://x.test/página";
  full.client_id = "casa-lumbre";
  full.project_id = "p1";
  full.is_meeting = true;
  full.manually_corrected = true;
  full.custom_label = "Revisión";
  // This block exercises the empty and unusual values: no category, idle, and a NaN confidence,
  // which must all come back as sent.
  Activity bare = block("a2", "2025-03-14T09:10:00Z", 60);
  bare.category.reset();
  bare.is_idle = true;
  bare.confidence_score = std::numeric_limits<double>::quiet_NaN();
  const Instant received = at("2025-03-14T10:00:00Z");
  ASSERT_TRUE(store->upsert_activities(ana.id, {full, bare}, received));
  ASSERT_TRUE(store->upsert_activities(eva.id, {block("a1", "2025-03-14T08:00:00Z", 30)}, received));

  // A correction of a1, and a batch that carries a3 twice (two overlapping edits): the later wins.
  Activity corrected = full;
  corrected.custom_label = "Otra cosa";
  corrected.timestamp_end += std::chrono::seconds(5);
  corrected.duration_seconds = 605;
  Activity a3_old = block("a3", "2025-03-14T09:20:00Z", 10);
  Activity a3_new = a3_old;
  a3_new.window_title = "newer";
  // One batch holds a3 twice: the later a3_new is the one kept. corrected replaces a1 and keeps
  // its place in the list.
  ASSERT_TRUE(store->upsert_activities(ana.id, {a3_old, corrected, a3_new}, received));

  auto mine = store->activities_of(ana.id);
  ASSERT_TRUE(mine) << mine.error();
  EXPECT_EQ(wire(*mine), wire({corrected, bare, a3_new}));
  // The wire comparison treats NaN as null, so this checks that the stored value really is NaN.
  EXPECT_TRUE(std::isnan((*mine)[1].confidence_score));
  auto hers = store->activities_of(eva.id);
  ASSERT_TRUE(hers);
  EXPECT_EQ(wire(*hers), wire({block("a1", "2025-03-14T08:00:00Z", 30)}));
}

// Sums only the seconds of the rows that keep accepts, so the checks hold however the store splits
// a day into BlockSum rows.
std::int64_t seconds_where(const std::vector<BlockSum>& sums, const std::function<bool(const BlockSum&)>& keep) {
  std::int64_t total = 0;
  for (const BlockSum& s : sums) {
    if (keep(s)) total += s.seconds;
  }
  return total;
}

// StoreKindTest sets TZ to Europe/Madrid, UTC+1 here. A start at 22:59:59 UTC is still the earlier
// local day, and one at 23:00 UTC is the next. So "before" (7 s) counts for the 13th, "after" for
// the 15th, and the 14th holds first 100 + second 200 as plain work.
TEST_P(ServerStoreTest, DaySumsFollowTheLocalDayOfEachStartThroughReplacements) {
  const Member ana = add("Ana", ROLE_ADMIN, "t1");
  const Member eva = add("Eva", ROLE_MEMBER, "t2");
  Activity meeting = block("m", "2025-03-14T11:00:00Z", 300);
  meeting.is_meeting = true;
  meeting.client_id = "casa-lumbre";
  Activity idle = block("i", "2025-03-14T12:00:00Z", 120);
  idle.is_idle = true;
  idle.category.reset();
  Activity second = block("second", "2025-03-14T10:00:00Z", 200);
  second.client_id = "bodega-alcor";
  const Instant now = at("2025-03-14T13:00:00Z");
  // Madrid is UTC+1 in March: 23:00 UTC is already the next local day.
  ASSERT_TRUE(
      store->upsert_activities(ana.id,
                               {block("before", "2025-03-13T22:59:59Z", 7), block("first", "2025-03-13T23:00:00Z", 100),
                                second, meeting, idle, block("after", "2025-03-14T23:00:00Z", 9)},
                               now));
  ASSERT_TRUE(store->upsert_activities(eva.id, {block("e", "2025-03-14T09:00:00Z", 50)}, now));

  auto day = store->block_sums(ana.id, "2025-03-14");
  ASSERT_TRUE(day) << day.error();
  // Plain work is 100 + 200 = 300. The meeting's 300 and the idle 120 are kept apart by their
  // flags, and the idle block keeps its missing category.
  EXPECT_EQ(seconds_where(*day, [](const BlockSum& s) { return !s.is_idle && !s.is_meeting; }), 300);
  EXPECT_EQ(seconds_where(*day, [](const BlockSum& s) { return s.is_meeting && s.client_id == "casa-lumbre"; }), 300);
  EXPECT_EQ(seconds_where(*day, [](const BlockSum& s) { return s.is_idle && !s.category; }), 120);
  EXPECT_EQ(seconds_where(*store->block_sums(ana.id, "2025-03-13"), [](const BlockSum&) { return true; }), 7);
  // An empty member means every member: the first member's 300 + 300 + 120 plus the second
  // member's 50.
  EXPECT_EQ(seconds_where(*store->block_sums(std::nullopt, "2025-03-14"), [](const BlockSum&) { return true; }),
            300 + 300 + 120 + 50);

  // The bodega block moves to the next day and the meeting comes again unchanged: its time
  // leaves the day it was counted in, the meeting is not counted twice.
  second.timestamp_start = at("2025-03-15T08:00:00Z");
  second.timestamp_end = second.timestamp_start + std::chrono::seconds(200);
  // Moving "second" to the 15th must take its 200 s out of the 14th. Resending the unchanged
  // meeting must not add its 300 again, leaving 100 + 300 for the day.
  ASSERT_TRUE(store->upsert_activities(ana.id, {second, meeting}, now));
  day = store->block_sums(ana.id, "2025-03-14");
  ASSERT_TRUE(day);
  // A sum whose seconds fall to zero is removed rather than left as an empty row.
  for (const BlockSum& s : *day) EXPECT_NE(s.client_id, "bodega-alcor") << "an emptied sum is gone";
  EXPECT_EQ(seconds_where(*day, [](const BlockSum& s) { return !s.is_idle; }), 100 + 300);
  EXPECT_EQ(seconds_where(*store->block_sums(ana.id, "2025-03-15"),
                          [](const BlockSum& s) { return s.client_id == "bodega-alcor"; }),
            200);

  // Durations no device should send count as the app counts them.
  Activity negative = block("neg", "2025-03-16T08:00:00Z", 0);
  negative.duration_seconds = -500;
  Activity huge = block("huge", "2025-03-16T09:00:00Z", 0);
  huge.duration_seconds = std::numeric_limits<std::int64_t>::max();
  ASSERT_TRUE(store->upsert_activities(eva.id, {negative, huge, huge}, now));
  EXPECT_EQ(seconds_where(*store->block_sums(eva.id, "2025-03-16"), [](const BlockSum&) { return true; }),
            MAX_COUNTED_SECONDS);

  // One row per member: the block with the latest start. For the first member that is the moved
  // "second", and for the second member it is "huge".
  auto latest = store->latest_blocks(std::nullopt);
  ASSERT_TRUE(latest) << latest.error();
  ASSERT_EQ(latest->size(), 2u);
  for (const LatestBlock& l : *latest) {
    EXPECT_EQ(l.window_title, l.member_id == ana.id ? "title of second" : "title of huge");  // both started last
  }
  auto eva_only = store->latest_blocks(eva.id);
  ASSERT_TRUE(eva_only);
  ASSERT_EQ(eva_only->size(), 1u);
  EXPECT_EQ((*eva_only)[0].member_id, eva.id);
}

// Overlapping sync passes send the same new ids at the same moment, to two servers on one database.
TEST_P(ServerStoreTest, TheSameBatchArrivingManyTimesAtOnceIsCountedOnce) {
  const Member ana = add("Ana", ROLE_ADMIN, "t1");
  auto other = another_store();
  ASSERT_TRUE(other);
  std::vector<Activity> batch;
  for (int i = 0; i < 20; ++i)
    batch.push_back(block(("b" + std::to_string(i)).c_str(), "2025-03-14T09:00:00Z", 10 + i));
  std::vector<std::thread> senders;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t) {
    senders.emplace_back([&, t] {
      ServerStore& to = t % 2 == 0 ? *store : *other;
      // failures is atomic because all six threads may raise it at the same time.
      if (!to.upsert_activities(ana.id, batch, at("2025-03-14T10:00:00Z"))) ++failures;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(store->activities_of(ana.id)->size(), 20u);
  EXPECT_EQ(seconds_where(*store->block_sums(ana.id, "2025-03-14"), [](const BlockSum&) { return true; }),
            20 * 10 + 19 * 20 / 2);
}

// PostgreSQL's text cannot hold a NUL, and it checks UTF-8 where SQLite keeps any bytes: both
// keep the same characters instead, U+FFFD in place of each NUL and each broken byte, and two ids
// that become equal are one activity whose last version wins.
TEST_P(ServerStoreTest, NulAndBrokenUtf8AreKeptAlikeAsReplacementCharacters) {
  using namespace std::string_literals;
  const Member ana = add("Ana", ROLE_ADMIN, "t1");
  const std::string mark(REPLACEMENT_CHARACTER);
  // block sees only the text before the NUL through c_str, so the full id is set again on the next
  // line.
  Activity every = block("n\0every"s.c_str(), "2025-03-14T09:00:00Z", 60);
  every.id = "n\0every"s;
  every.app_name = "A\0B"s;
  every.window_title = "caf\xe9 \0"s;
  every.url = "https://x.test/\0"s;
  every.client_id = "\0"s;
  every.project_id = "p\0"s;
  every.category = "c\0"s;
  every.custom_label = "\0\0"s;
  // Equal only after the NUL (PostgreSQL used to cut both to "n", and a batch with both failed).
  Activity one = block("", "2025-03-14T09:01:00Z", 10);
  // These two ids differ only after the NUL. They must stay two rows, each with its own
  // replacement character.
  one.id = "n\0one"s;
  Activity two = block("", "2025-03-14T09:02:00Z", 20);
  two.id = "n\0two"s;
  // Equal once stored: the later of the two is the one kept.
  Activity raw = block("", "2025-03-14T09:03:00Z", 30);
  raw.id = "same\0"s;
  Activity marked = block("", "2025-03-14T09:04:00Z", 40);
  // Storing raw's NUL as the mark makes its id equal to marked's. So marked, the later one in the
  // batch, is the single row kept.
  marked.id = "same" + mark;
  ASSERT_TRUE(store->upsert_activities(ana.id, {every, one, two, raw, marked}, at("2025-03-14T10:00:00Z")));
  // And a later batch with the raw form replaces the same row.
  Activity again = raw;
  again.duration_seconds = 31;
  again.timestamp_end = again.timestamp_start + std::chrono::seconds(31);
  // The raw form sent later lands on that same row and replaces it. That is why same_kept has 31
  // seconds.
  ASSERT_TRUE(store->upsert_activities(ana.id, {again}, at("2025-03-14T10:05:00Z")));

  Activity every_kept = every;
  every_kept.id = "n" + mark + "every";
  every_kept.app_name = "A" + mark + "B";
  // "\xe9" on its own is not valid UTF-8, so it becomes a mark just as the NUL does.
  every_kept.window_title = "caf" + mark + " " + mark;
  every_kept.url = "https://x.test/" + mark;
  every_kept.client_id = mark;
  every_kept.project_id = "p" + mark;
  every_kept.category = "c" + mark;
  every_kept.custom_label = mark + mark;
  Activity one_kept = one, two_kept = two, same_kept = again;
  one_kept.id = "n" + mark + "one";
  two_kept.id = "n" + mark + "two";
  same_kept.id = "same" + mark;
  auto kept = store->activities_of(ana.id);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(wire(*kept), wire({every_kept, one_kept, two_kept, same_kept}));
  // Four rows: 60 + 10 + 20, and 31 from the replacing version. The earlier 30 and 40 are gone.
  EXPECT_EQ(seconds_where(*store->block_sums(ana.id, "2025-03-14"), [](const BlockSum&) { return true; }),
            60 + 10 + 20 + 31);
  auto latest = store->latest_blocks(ana.id);
  ASSERT_TRUE(latest && latest->size() == 1u);
  // The latest start is the replaced row, built with an empty id, so its title is exactly "title
  // of ".
  EXPECT_EQ((*latest)[0].window_title, "title of ");
}

TEST_P(ServerStoreTest, SumsOfARunOfDaysCarryTheirDaysAndContactsKeepTheDevicesVersions) {
  const Member ana = add("Ana", ROLE_ADMIN, "t1");
  const Instant now = at("2025-03-14T13:00:00Z");
  ASSERT_TRUE(store->upsert_activities(ana.id,
                                       {block("a", "2025-03-09T12:00:00Z", 10), block("b", "2025-03-10T12:00:00Z", 20),
                                        block("c", "2025-03-16T12:00:00Z", 30), block("d", "2025-03-17T12:00:00Z", 40)},
                                       now));
  // Both ends of the range count: the 10th and the 16th are included, while the 9th and the 17th
  // fall outside. The default SumDetail keeps the day on each row.
  auto sums = store->block_sums_between("2025-03-10", "2025-03-16", SumDetail{});
  ASSERT_TRUE(sums) << sums.error();
  std::map<std::string, std::int64_t> by_day;
  for (const BlockSum& b : *sums) by_day[b.day] += b.seconds;
  EXPECT_EQ(by_day, (std::map<std::string, std::int64_t>{{"2025-03-10", 20}, {"2025-03-16", 30}}));
  // Details left out are summed over.
  auto whole = store->block_sums_between("2025-03-10", "2025-03-16", SumDetail{.day = false, .client = false});
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_EQ(whole->size(), 1u);
  EXPECT_EQ((*whole)[0].seconds, 50);
  EXPECT_EQ((*whole)[0].day, "");
  EXPECT_EQ((*whole)[0].category, "development");
  EXPECT_FALSE((*whole)[0].client_id);

  // The OS text is given its explicit length of 10 so the NUL stays inside. The store keeps it as
  // U+FFFD, as the check below shows.
  ASSERT_TRUE(store->record_contact(ana.id, now, DeviceInfo{"0.2.2", std::string("Debian\0 12", 10)}));
  // A contact without DeviceInfo only moves last_seen and keeps the versions stored before.
  ASSERT_TRUE(store->record_contact(ana.id, now + std::chrono::minutes(1)));  // keeps what the device said
  auto me = store->member_by_id(ana.id);
  ASSERT_TRUE(me && *me);
  EXPECT_EQ((*me)->app_version, "0.2.2");
  EXPECT_EQ((*me)->os_version, "Debian\uFFFD 12");
  EXPECT_EQ((*me)->last_seen, now + std::chrono::minutes(1));
  // An unknown id is not an error: the inner optional is simply empty.
  EXPECT_FALSE(store->member_by_id("nobody")->has_value());
}

// Two servers on one database, each with requests of its own: a name given by many at the same
// moment is given once, and the others are told it is taken (not that the store failed).
TEST_P(ServerStoreTest, ANameGivenByManyAtOnceIsGivenOnceAndRefusedAsTakenToTheRest) {
  auto other = another_store();
  ASSERT_TRUE(other);
  // Eight separate clients are made first, so that in the rename case each thread renames a
  // different client to the same new name.
  for (int i = 0; i < 8; ++i) {
    auto c = store->add_client(
        AgencyClient{"r" + std::to_string(i), "R" + std::to_string(i), "#112233", {}, {}, false});
    ASSERT_TRUE(c) << c.error();
  }
  using Give = std::function<std::optional<StoreRefusal>(ServerStore&, int)>;
  // Maps success to nullopt and failure to its refusal kind. A store failure would therefore show
  // up as a kind other than name_taken and break the count of seven.
  const auto refusal = [](const auto& result) -> std::optional<StoreRefusal> {
    if (result) return std::nullopt;
    return result.error().kind;
  };
  struct Case {
    const char* what;
    Give give;
    std::function<int()> holders;  // how many have the name afterwards
  };
  const auto clients_named = [&](const std::string& name) {
    int n = 0;
    const auto list = store->client_list();
    for (const AgencyClient& c : list->clients) n += c.name == name;
    return n;
  };
  const std::vector<Case> cases{
      {"a new member",
       [&](ServerStore& s, int i) {
         return refusal(s.add_member("Ana", ROLE_MEMBER, token_hash("t" + std::to_string(i))));
       },
       [&] {
         int n = 0;
         const auto members = store->members();
         // Only unrevoked members with the name count, matching the rule that a name is taken
         // while its token is live.
         for (const Member& m : *members) n += m.name == "Ana" && !m.revoked;
         return n;
       }},
      {"a new client",
       [&](ServerStore& s, int i) {
         return refusal(s.add_client(AgencyClient{"n" + std::to_string(i), "Nueva", "#445566", {}, {}, false}));
       },
       [&] { return clients_named("Nueva"); }},
      {"a renamed client",
       [&](ServerStore& s, int i) {
         return refusal(s.update_client(AgencyClient{"r" + std::to_string(i), "Mismo", "#778899", {}, {}, false}));
       },
       [&] { return clients_named("Mismo"); }},
  };
  for (const Case& c : cases) {
    std::vector<std::optional<StoreRefusal>> answers(8);
    // The latch holds all eight threads until each has arrived, so the calls race. Even-numbered
    // threads use the first store and odd-numbered ones use the second.
    std::latch start(8);
    std::vector<std::thread> givers;
    for (int i = 0; i < 8; ++i) {
      givers.emplace_back([&, i] {
        start.arrive_and_wait();
        answers[i] = c.give(i % 2 == 0 ? *store : *other, i);
      });
    }
    for (auto& t : givers) t.join();
    // Exactly one giver succeeds and the other seven are refused as name_taken, and the name ends
    // up held once.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), std::nullopt), 1) << c.what;
    EXPECT_EQ(std::count(answers.begin(), answers.end(), StoreRefusal::name_taken), 7) << c.what;
    EXPECT_EQ(c.holders(), 1) << c.what;
  }
}

// The kind text becomes each test's name suffix. The postgres runs skip themselves when PostgreSQL
// cannot run.
INSTANTIATE_TEST_SUITE_P(Stores, ServerStoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// A data directory of an older server: its members table without the device's versions and
// no client list. The new server opens it, adds what is missing and seeds the list once.
TEST(ServerStoreUpgrade, AnOlderSqliteFileGetsTheNewColumnsAndTheSeedListOnce) {
  test::TempDir dir;
  const std::string file = (dir.path() / "server.db").string();
  {
    // The old connection is closed at the end of this block, before the store opens the same file.
    auto old = sqlite::open(file);
    ASSERT_TRUE(old);
    ASSERT_TRUE(
        sqlite::exec(old->get(),
                     "CREATE TABLE members (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, role TEXT NOT NULL, "
                     "token_hash TEXT UNIQUE, created_ns INTEGER NOT NULL, last_seen_ns INTEGER, "
                     "latest_start_ns INTEGER, latest_id TEXT, latest_app TEXT, latest_title TEXT);"
                     "INSERT INTO members (id, name, role, token_hash, created_ns) "
                     "VALUES ('m1', 'Ana', 'admin', 'h', 0);"));
  }
  {
    auto store = open_sqlite_store(file);
    ASSERT_TRUE(store) << store.error();
    auto members = (*store)->members();
    ASSERT_TRUE(members) << members.error();
    ASSERT_EQ(members->size(), 1u);
    EXPECT_EQ((*members)[0].name, "Ana");
    EXPECT_FALSE((*members)[0].app_version);
    auto list = (*store)->client_list();
    ASSERT_TRUE(list) << list.error();
    // Seeding the missing list gives it version 1.
    EXPECT_EQ(list->version, 1);
    EXPECT_EQ(list->clients, seed_client_list());
    // Archiving a client is a change, so it raises the version to 2. The reopen below must keep
    // that version and must not seed a second time.
    ASSERT_TRUE((*store)->set_client_archived("internal", true));
  }
  auto again = open_sqlite_store(file);
  ASSERT_TRUE(again) << again.error();
  auto list = (*again)->client_list();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->version, 2) << "opened again, the list is not seeded again";
  EXPECT_EQ(list->clients.size(), seed_client_list().size());
  EXPECT_TRUE(list->clients.front().archived);
}

// libpq numbers its parameters $1, $2, ...; the store writes ?1, ?2, ... once for both.
TEST(StoreDriver, NumberedParametersBecomeDollarsForPostgresOutsideQuotedTexts) {
  // The cases cover multi-digit numbers, a placeholder inside single quotes left alone, a doubled
  // quote that does not end the quoted text, and a bare ? with no number, which stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"SELECT 1 FROM t WHERE a = ?1 AND b = ?12", "SELECT 1 FROM t WHERE a = $1 AND b = $12"},
      {"VALUES (?1, '?2', ?3)", "VALUES ($1, '?2', $3)"},
      {"WHERE name = 'it''s ?1' OR x = ?2", "WHERE name = 'it''s ?1' OR x = $2"},
      {"SELECT '?' , ?", "SELECT '?' , ?"},
  };
  for (const auto& [written, sent] : cases) EXPECT_EQ(store::dollar_parameters(written), sent) << written;
}

}  // namespace
}  // namespace orbanel::server
