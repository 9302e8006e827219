/*
 * Checks the sync wire format from both ends: make_payload and body_text must write compact JSON
 * with a fixed key order, and parse_sync_payload and read_sync_payload must read it back or refuse
 * it with a short reason. parse_sync_response and parse_client_list must accept only the reply
 * shapes the tables list, and must refuse the rest with an exact message. The last tests drive
 * upload_batch and send_heartbeat against the fixture's live TestServer. They check the error text
 * each kind of reply produces and the exact request that went out. Table-driven tests label every
 * row, with SCOPED_TRACE or a streamed name, so that a failure names its row.
 */
#include "core/sync/sync_wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_support.h"
#include "sync_support.h"

namespace orbanel {
namespace {

using namespace sync_testing;

// Adds nothing to SyncFixture, which supplies the fresh store, the fake platform whose os_name()
// becomes osVersion in every body, and the recording server the upload tests answer from.
class SyncWireTest : public SyncFixture {};

// The three rows cover every optional field set, every optional field unset, and a non-finite
// score. In the expected text, unset optionals and both NaN and infinity are written as null
// rather than left out, isIdle appears as false when not set, and no key carries the local synced
// flag.
TEST_F(SyncWireTest, BatchBodyIsCompactJsonWithEveryKeyInOrder) {
  Activity full;
  full.id = "a1";
  // A start with a fraction of a second keeps its milliseconds (.250Z), while the whole-second end
  // is written with no fraction at all.
  full.timestamp_start = parse_rfc3339("2025-03-14T09:30:05.250Z")->utc;
  full.timestamp_end = parse_rfc3339("2025-03-14T09:31:00Z")->utc;
  full.duration_seconds = 55;
  full.app_name = "Code";
  full.window_title = "main.cpp \"x\"";
  full.url = "https://x.test/a";
  full.client_id = "acme";
  full.project_id = "p1";
  full.category = "development";
  full.confidence_score = 0.8;
  full.is_meeting = true;
  // Set only to show that it does not travel: the expected body has no key for it.
  full.synced = true;
  full.manually_corrected = true;
  full.custom_label = "Review";

  Activity bare;
  bare.id = "a2";
  bare.timestamp_start = parse_rfc3339("2025-03-14T09:31:00Z")->utc;
  bare.timestamp_end = parse_rfc3339("2025-03-14T09:32:00Z")->utc;
  bare.duration_seconds = 60;
  bare.app_name = "loginwindow";
  bare.window_title = "";
  bare.category = std::nullopt;
  // NaN has no JSON form, so it must come out as null instead of breaking the body.
  bare.confidence_score = std::numeric_limits<double>::quiet_NaN();
  bare.is_idle = true;

  // A copy of bare that differs only in id and score, so its expected text is bare's with only the
  // id changed. That proves infinity is written the same way as NaN.
  Activity infinite = bare;
  infinite.id = "a3";
  infinite.confidence_score = std::numeric_limits<double>::infinity();

  // The comparison is on the exact text, so key order, the absence of whitespace and the escaping
  // of the quote in the title are all part of what is checked.
  EXPECT_EQ(body_text(make_payload(platform.os_name(), {full, bare, infinite})),
            R"({"appVersion":"0.2.2","osVersion":"linux","activities":[)"
            R"({"id":"a1","timestampStart":"2025-03-14T09:30:05.250Z","timestampEnd":"2025-03-14T09:31:00Z",)"
            R"("durationSeconds":55,"appName":"Code","windowTitle":"main.cpp \"x\"","url":"https://x.test/a",)"
            R"("clientId":"acme","projectId":"p1","category":"development","confidenceScore":0.8,"isIdle":false,)"
            R"("isMeeting":true,"manuallyCorrected":true,"customLabel":"Review"},)"
            R"({"id":"a2","timestampStart":"2025-03-14T09:31:00Z","timestampEnd":"2025-03-14T09:32:00Z",)"
            R"("durationSeconds":60,"appName":"loginwindow","windowTitle":"","url":null,"clientId":null,)"
            R"("projectId":null,"category":null,"confidenceScore":null,"isIdle":true,"isMeeting":false,)"
            R"("manuallyCorrected":false,"customLabel":null},)"
            R"({"id":"a3","timestampStart":"2025-03-14T09:31:00Z","timestampEnd":"2025-03-14T09:32:00Z",)"
            R"("durationSeconds":60,"appName":"loginwindow","windowTitle":"","url":null,"clientId":null,)"
            R"("projectId":null,"category":null,"confidenceScore":null,"isIdle":true,"isMeeting":false,)"
            R"("manuallyCorrected":false,"customLabel":null}]})");
}

// What leaves the device under each of the agency's choices; the times, the category and the
// client go out under every one of them.
TEST_F(SyncWireTest, UploadPolicyDecidesWhatOfAWindowLeaves) {
  // numbered_activity(1) gives a 30-second row in category development, and the loop expects both
  // of those values under every policy.
  Activity a = numbered_activity(1);
  a.app_name = "Firefox";
  a.window_title = "Banco Sabadell — extracto";
  a.url = "https://bancsabadell.com/x";
  a.client_id = "acme";
  a.custom_label = "Pago del alquiler";
  // Each row says what the app name, title, url and label must become under one policy: app_only
  // keeps the app but empties the title and nulls the url and label, and nothing empties the app
  // as well.
  const struct {
    UploadPolicy policy;
    const char* app;
    const char* title;
    Json url;
    Json label;
  } cases[] = {
      {UploadPolicy::full_titles, "Firefox", "Banco Sabadell — extracto", "https://bancsabadell.com/x",
       "Pago del alquiler"},
      {UploadPolicy::app_only, "Firefox", "", nullptr, nullptr},
      {UploadPolicy::nothing, "", "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // The policy's printable name labels each failure, because the loop uses no SCOPED_TRACE.
    const std::string name(upload_policy_name(c.policy));
    // The body is built, serialised and parsed back, so the checks see the text that would be sent
    // rather than the payload object.
    const Json sent = Json::parse(body_text(make_payload(platform.os_name(), {a}, c.policy)))["activities"][0];
    EXPECT_EQ(sent["appName"], c.app) << name;
    EXPECT_EQ(sent["windowTitle"], c.title) << name;
    EXPECT_EQ(sent["url"], c.url) << name;
    EXPECT_EQ(sent["customLabel"], c.label) << name;
    EXPECT_EQ(sent["clientId"], "acme") << name;
    EXPECT_EQ(sent["category"], "development") << name;
    EXPECT_EQ(sent["durationSeconds"], 30) << name;
    EXPECT_EQ(sent["timestampStart"], to_json_instant(a.timestamp_start)) << name;
    // The receiving side reads every policy's body.
    EXPECT_TRUE(read_sync_payload(body_text(make_payload(platform.os_name(), {a}, c.policy)))) << name;
  }
  // Called without a policy, and checked on the payload object itself: the title must be left as
  // it was.
  EXPECT_EQ(make_payload(platform.os_name(), {a}).activities[0].activity.window_title, a.window_title)
      << "full titles unless the agency says otherwise";
}

TEST_F(SyncWireTest, BrokenUtf8InATitleDoesNotStopTheBatch) {
  Activity a = numbered_activity(1);
  // A lone high byte with no continuation bytes is not valid UTF-8, so copying it into the JSON
  // text as it stands would make the body unreadable.
  a.window_title = "caf\xe9";
  const auto body = Json::parse(body_text(make_payload(platform.os_name(), {a})));
  // The bad byte is replaced and the readable part of the title is kept; the activity is neither
  // dropped nor is the batch failed.
  EXPECT_EQ(body["activities"][0]["windowTitle"], "caf\xef\xbf\xbd");
}

// The server reads what the tracker writes: every field, nulls and fractions included.
TEST_F(SyncWireTest, TheReceivingSideReadsBackEveryFieldOfTheBody) {
  // The fractional start lies after this row's end, and the parse below still succeeds, so the
  // round trip does not judge whether the times make sense.
  Activity full = numbered_activity(3);
  full.timestamp_start = parse_rfc3339("2025-03-14T09:30:05.250Z")->utc;
  full.url = "https://x.test/a";
  full.client_id = "acme";
  full.project_id = "p1";
  full.is_meeting = true;
  full.manually_corrected = true;
  full.custom_label = "Review";
  Activity bare = numbered_activity(4);
  bare.category.reset();
  bare.is_idle = true;
  bare.confidence_score = std::numeric_limits<double>::quiet_NaN();

  const auto sent = make_payload(platform.os_name(), {full, bare});
  // The receiving side parses exactly the text that body_text produced.
  const auto read = parse_sync_payload(body_text(sent));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->app_version, "0.2.2");
  EXPECT_EQ(read->os_version, "linux");
  ASSERT_EQ(read->activities.size(), 2u);
  // The full activity must compare equal as a whole, so every field, the milliseconds of the start
  // included, survives the trip.
  EXPECT_EQ(read->activities[0].activity, full);
  // The bare activity is compared through its JSON instead, because its NaN score never equals
  // itself and would fail a direct comparison. The next line checks the NaN on its own.
  EXPECT_EQ(to_json(read->activities[1]), to_json(sent.activities[1]));
  EXPECT_TRUE(std::isnan(read->activities[1].activity.confidence_score));
}

TEST(SyncPayloadParse, RefusesWrongShapesWithAShortReasonThatQuotesNothing) {
  const Json good = to_json(to_wire(sync_testing::numbered_activity(1)));
  // with puts the altered activity second, behind an intact one, so its reasons must carry index
  // 1. without alters the only activity, so its reasons carry index 0.
  auto with = [&](const char* key, Json value) {
    Json a = good;
    a[key] = std::move(value);
    return Json{{"appVersion", "0.2.2"}, {"osVersion", "linux"}, {"activities", Json::array({good, a})}}.dump();
  };
  auto without = [&](const char* key) {
    Json a = good;
    a.erase(key);
    return Json{{"appVersion", "0.2.2"}, {"osVersion", "linux"}, {"activities", Json::array({a})}}.dump();
  };
  struct Row {
    const char* name;
    std::string body;
    std::string reason;
  };
  // Byte positions count from 1 at the first unexpected character. In the first row, {, the
  // 12-character "appVersion", the colon and the space take bytes 1 to 15, so the s is byte 16.
  // Rows whose input holds marked values, such as secret-value, require a reason that gives a
  // position or a key and never echoes the input. The shift 1 << 63 is one past the largest signed
  // 64-bit value.
  const std::vector<Row> rows = {
      {"not JSON", "{\"appVersion\": secret-value", "invalid JSON at byte 16"},
      {"nested 100,000 deep", test::nested_json(100'000), "JSON nested deeper than 64 levels"},
      {"trailing text", R"({"appVersion":"0.2.2","osVersion":"linux","activities":[]} x)", "invalid JSON at byte 60"},
      {"an array", "[]", "the body must be a JSON object"},
      {"no version", R"({"osVersion":"linux","activities":[]})", "missing `appVersion`"},
      {"activities not a list", R"({"appVersion":"1","osVersion":"linux","activities":{}})",
       "`activities` must be an array"},
      {"an activity that is a number", R"({"appVersion":"1","osVersion":"linux","activities":[7]})",
       "activities[0]: an activity must be an object"},
      {"empty id", with("id", ""), "activities[1]: `id` must not be empty"},
      {"id a number", with("id", 12), "activities[1]: `id` must be a string"},
      {"start not a date", with("timestampStart", "yesterday-secret"),
       "activities[1]: `timestampStart` must be an RFC 3339 date-time"},
      {"duration a fraction", with("durationSeconds", 1.5),
       "activities[1]: `durationSeconds` must be a 64-bit integer"},
      {"duration too large", with("durationSeconds", Json(std::uint64_t(1) << 63)),
       "activities[1]: `durationSeconds` must be a 64-bit integer"},
      {"idle a string", with("isIdle", "true"), "activities[1]: `isIdle` must be true or false"},
      {"url a number", with("url", 3), "activities[1]: `url` must be a string or null"},
      {"confidence a string", with("confidenceScore", "0.5"),
       "activities[1]: `confidenceScore` must be a number or null"},
      {"no title", without("windowTitle"), "activities[0]: missing `windowTitle`"},
  };
  // ASSERT_FALSE inside the loop ends the whole test at the first row that parses; the trace still
  // names that row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto r = parse_sync_payload(row.body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), row.reason);
  }
  // Nullable keys may be left out; they read as absent.
  const auto r = parse_sync_payload(without("customLabel"));
  // Leaving out customLabel succeeds, while leaving out windowTitle in the table above fails, so
  // only nullable keys may be absent.
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->activities[0].activity.custom_label);
}

TEST(SyncEndpoint, StripsEveryTrailingSlashAndKeepsAnyPath) {
  // Any number of trailing slashes is removed before /api/sync is appended, a path prefix such as
  // /tracker is kept, and an empty base yields the bare path rather than an error.
  const std::pair<const char*, const char*> rows[] = {
      {"https://t.test", "https://t.test/api/sync"},
      {"https://t.test/", "https://t.test/api/sync"},
      {"https://t.test//", "https://t.test/api/sync"},
      {"https://t.test/tracker/", "https://t.test/tracker/api/sync"},
      {"", "/api/sync"},
  };
  for (const auto& [base, url] : rows) EXPECT_EQ(sync_endpoint(base), url) << base;
}

TEST(SyncResponseParse, AcceptsOnlyTwoUnsigned32BitCounts) {
  struct Row {
    const char* body;
    bool ok;
    std::uint32_t received = 0;
    std::uint32_t accepted = 0;
  };
  // 4294967295 is the largest 32-bit unsigned value and is accepted, while 4294967296, one past
  // it, is refused. 3.0 is refused even though it is whole, so the JSON type must be an integer.
  // Surrounding whitespace is allowed but trailing text is not, and key order and extra keys do
  // not matter.
  const Row rows[] = {
      {R"({"received":3,"accepted":0})", true, 3, 0},
      {R"({"accepted":1,"received":2,"note":"extra keys ignored"})", true, 2, 1},
      {" {\"received\":4294967295,\"accepted\":0}\n\t ", true, 4294967295u, 0},
      {"", false},
      {"   ", false},
      {R"({"received":3})", false},
      {R"({"accepted":3})", false},
      {R"({"received":-1,"accepted":0})", false},
      {R"({"received":4294967296,"accepted":0})", false},
      {R"({"received":3.0,"accepted":0})", false},
      {R"({"received":"3","accepted":0})", false},
      {R"({"received":null,"accepted":0})", false},
      {R"({"received":3,"accepted":0} x)", false},
      {R"([3,0])", false},
      {"oops", false},
  };
  // Beyond matching success or failure, every refusal must carry a non-empty reason, whichever row
  // caused it.
  for (const Row& row : rows) {
    auto r = parse_sync_response(row.body);
    EXPECT_EQ(r.has_value(), row.ok) << row.body;
    if (r && row.ok) {
      EXPECT_EQ(r->received, row.received) << row.body;
      EXPECT_EQ(r->accepted, row.accepted) << row.body;
    }
    if (!r) {
      EXPECT_FALSE(r.error().empty()) << row.body;
    }
  }
  // Only this case pins the exact wording; the table checks the rest for success or failure alone.
  EXPECT_EQ(parse_sync_response(R"({"received":3})").error(), "missing field `accepted`");
}

// The list of refused activities is optional, so an answer without it (every server before it)
// reads as nothing refused; when present it must be what it says.
TEST(SyncResponseParse, ReadsTheRefusedActivitiesWhenTheAnswerHasThem) {
  struct Row {
    const char* body;
    std::optional<std::vector<RejectedActivity>> rejected;  // nothing: a decode error
  };
  // An absent list, a null and an empty array all read as nothing refused, and extra keys inside
  // an entry are ignored. An object in place of the array, a bare string, an entry without a
  // reason, or an id that is a number each make the whole reply undecodable.
  const std::vector<Row> rows = {
      {R"({"received":2,"accepted":2})", std::vector<RejectedActivity>{}},
      {R"({"received":2,"accepted":2,"rejected":null})", std::vector<RejectedActivity>{}},
      {R"({"received":2,"accepted":2,"rejected":[]})", std::vector<RejectedActivity>{}},
      {R"({"received":2,"accepted":0,"rejected":[{"id":"a","reason":"end before start"},{"id":"b","reason":"x","n":1}]})",
       std::vector<RejectedActivity>{{"a", "end before start"}, {"b", "x"}}},
      {R"({"received":2,"accepted":2,"rejected":{"id":"a","reason":"r"}})", std::nullopt},
      {R"({"received":2,"accepted":2,"rejected":["a"]})", std::nullopt},
      {R"({"received":2,"accepted":2,"rejected":[{"id":"a"}]})", std::nullopt},
      {R"({"received":2,"accepted":2,"rejected":[{"id":7,"reason":"r"}]})", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    const auto r = parse_sync_response(row.body);
    // A reply that fails to decode is expected only for rows whose rejected is nullopt, and the
    // ASSERT stops at the first mismatch.
    ASSERT_EQ(r.has_value(), row.rejected.has_value());
    if (r) {
      EXPECT_EQ(r->rejected, *row.rejected);
    }
  }
  // Replies get the same depth limit of 64 as uploads.
  EXPECT_EQ(parse_sync_response(test::nested_json(100'000)).error(), "JSON nested deeper than 64 levels");
  // The server's side writes the list only when it names something.
  SyncResponse all_taken;
  all_taken.received = all_taken.accepted = 2;
  // An empty rejected list is left out of the text, so this reply is the plain two-key shape the
  // first table accepts.
  EXPECT_EQ(to_json(all_taken).dump(), R"({"received":2,"accepted":2})");
  SyncResponse one_refused;
  one_refused.received = 2;
  one_refused.accepted = 1;
  one_refused.rejected = {{"a", "negative duration"}};
  EXPECT_EQ(to_json(one_refused).dump(),
            R"({"received":2,"accepted":1,"rejected":[{"id":"a","reason":"negative duration"}]})");
  // A number past a double's range is a decode error, never an escaped exception.
  const auto huge = parse_sync_response(R"({"received":1e400,"accepted":0})");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "a number in the body is out of range");
}

// The working-day record rides on the upload as keys an older server skips: an upload without
// any stays byte for byte what it was, and the reply's keys are read only when present.
TEST(WorkDayWire, CorrectionsAndClosedMonthsTravelAsOptionalKeys) {
  const Instant t = parse_rfc3339("2026-11-03T18:00:00Z")->utc;
  // The before span runs from 8 h to 7 h ahead of t at 18:00Z, so it is written as 10:00 to 11:00
  // in the expected text below.
  const DayCorrection c{"c1",
                        "2026-11-03",
                        "member",
                        t,
                        CorrectionField::pause,
                        TimeSpan{t - std::chrono::hours(8), t - std::chrono::hours(7)},
                        std::nullopt,
                        "Trabajé sin ordenador"};
  // With every optional list empty, the body matches the plain upload exactly, with no extra keys.
  SyncPayload p{"1.0.0", "Linux", {}, {}, {}};
  EXPECT_EQ(body_text(p), R"({"appVersion":"1.0.0","osVersion":"Linux","activities":[]})");
  p.corrections = {c};
  p.confirmations = {{"2026-10", t}};
  // The two lists follow activities, in that order, and the unset after of the correction is
  // written as null.
  EXPECT_EQ(body_text(p),
            R"({"appVersion":"1.0.0","osVersion":"Linux","activities":[],"dayCorrections":[{"id":"c1",)"
            R"("date":"2026-11-03","author":"member","madeAt":"2026-11-03T18:00:00Z","field":"pause","before":)"
            R"({"from":"2026-11-03T10:00:00Z","to":"2026-11-03T11:00:00Z"},"after":null,)"
            R"("reason":"Trabajé sin ordenador"}],"monthConfirmations":[{"month":"2026-10",)"
            R"("confirmedAt":"2026-11-03T18:00:00Z"}]})");
  // Reading the body back must give both lists unchanged.
  const auto back = read_sync_payload(body_text(p));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->corrections, p.corrections);
  EXPECT_EQ(back->confirmations, p.confirmations);
  // A correction holding only an id is refused at its first missing field, date, with its index in
  // front.
  EXPECT_EQ(
      read_sync_payload(R"({"appVersion":"1","osVersion":"L","activities":[],"dayCorrections":[{"id":"x"}]})").error(),
      "dayCorrections[0]: date is not a text");

  // Rejected is left empty, so the written text below has no rejected key, while the three other
  // lists do appear.
  SyncResponse r{1, 1, {}, {"c1"}, {"2026-10"}, std::vector<ClosedMonth>{{"2026-10", t}}};
  EXPECT_EQ(to_json(r).dump(),
            R"({"received":1,"accepted":1,"correctionsHandled":["c1"],"confirmationsHandled":["2026-10"],)"
            R"("closedMonths":[{"month":"2026-10","closedAt":"2026-11-03T18:00:00Z"}]})");
  // The parsed reply must equal the one written, closed months included.
  EXPECT_EQ(parse_sync_response(to_json(r).dump()), r);
  const auto old = parse_sync_response(R"({"received":1,"accepted":1})");
  ASSERT_TRUE(old);
  // An explicit empty list is kept apart from an absent one by the next line, so a caller can tell
  // a server that reports no closed months from one that reports nothing.
  EXPECT_EQ(old->closed_months, std::nullopt) << "a server that keeps no record says nothing of closed months";
  EXPECT_EQ(parse_sync_response(R"({"received":1,"accepted":1,"closedMonths":[]})")->closed_months,
            std::vector<ClosedMonth>{});
  // A closed month without closedAt makes the whole reply fail, not just that entry.
  EXPECT_FALSE(parse_sync_response(R"({"received":1,"accepted":1,"closedMonths":[{"month":"2026-10"}]})"));
}

// The agency's list is taken whole or not at all: a client that cannot be read refuses the list,
// except for a colour the page cannot paint, which reads as the default.
TEST(ClientListParse, ReadsTheListOrSaysWhatIsWrong) {
  // The JSON in good has the same values as this struct but a different key order, so the parse
  // must not depend on order.
  const Client lumbre{"casa-lumbre", "Casa Lumbre", {"lumbre"}, {"casalumbre.es"}, "#f97316", {}, false};
  const std::string good = R"({"id":"casa-lumbre","name":"Casa Lumbre","color":"#f97316","keywords":["lumbre"],)"
                           R"("urls":["casalumbre.es"],"archived":false})";
  struct Row {
    std::string body;
    std::optional<AgencyClientList> list;
    std::string error;
  };
  // The short colour #abc is accepted, while red;x is replaced by DEFAULT_CLIENT_COLOR without any
  // failure. A version given as a string or a fraction is refused. One bad client refuses the
  // whole list even when an earlier one was good. A top-level array gets a different wording here
  // than it does in the payload parse.
  const std::vector<Row> rows = {
      {R"({"version":7,"clients":[)" + good + "]}", AgencyClientList{7, {lumbre}}, ""},
      {R"({"version":0,"clients":[],"extra":1})", AgencyClientList{0, {}}, ""},
      {R"({"version":2,"clients":[{"id":"a","name":"A","color":"#abc","keywords":[],"urls":[],"archived":true}]})",
       AgencyClientList{2, {{"a", "A", {}, {}, "#abc", {}, true}}}, ""},
      {R"({"version":2,"clients":[{"id":"a","name":"A","color":"red;x","keywords":[],"urls":[],"archived":false}]})",
       AgencyClientList{2, {{"a", "A", {}, {}, DEFAULT_CLIENT_COLOR, {}, false}}}, ""},
      {R"({"clients":[]})", std::nullopt, "missing `version`"},
      {R"({"version":"7","clients":[]})", std::nullopt, "`version` must be a 64-bit integer"},
      {R"({"version":1.5,"clients":[]})", std::nullopt, "`version` must be a 64-bit integer"},
      {R"({"version":1})", std::nullopt, "`clients` must be an array"},
      {R"([1])", std::nullopt, "expected an object, found array"},
      {"<html>", std::nullopt, "invalid JSON at byte 1"},
      {R"({"version":1,"clients":[)" + good +
           R"(,{"id":"","name":"B","color":"#000","keywords":[],"urls":[],)"
           R"("archived":false}]})",
       std::nullopt, "clients[1]: `id` must not be empty"},
      {R"({"version":1,"clients":[{"id":"b","name":"B","color":"#000","keywords":["x",1],"urls":[],"archived":false}]})",
       std::nullopt, "clients[0]: `keywords` must be a list of strings"},
      {R"({"version":1,"clients":[{"id":"b","name":"B","color":"#000","keywords":[],"archived":false}]})", std::nullopt,
       "clients[0]: missing `urls`"},
      {R"({"version":1,"clients":[{"id":"b","name":"B","color":"#000","keywords":[],"urls":[],"archived":1}]})",
       std::nullopt, "clients[0]: `archived` must be true or false"},
      {R"({"version":1,"clients":["b"]})", std::nullopt, "clients[0]: a client must be an object"},
      {R"({"version":1,"clients":)" + test::nested_json(100'000, false) + "}", std::nullopt,
       "JSON nested deeper than 64 levels"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    const auto r = parse_client_list(row.body);
    // The error is streamed only when parsing failed, so a row expected to succeed shows why it
    // did not.
    ASSERT_EQ(r.has_value(), row.list.has_value()) << (r ? "" : r.error());
    if (r) {
      EXPECT_EQ(*r, *row.list);
    } else {
      EXPECT_EQ(r.error(), row.error);
    }
  }
  // The clients path is built the same way as the sync path: trailing slashes are stripped and the
  // path prefix is kept.
  EXPECT_EQ(clients_endpoint("https://agency.test/base//"), "https://agency.test/base/api/clients");
}

// The receiving side tells a body that is no batch (refused whole) from an activity whose
// figures cannot be read (refused alone, the rest read on).
TEST(SyncPayloadRead, FiguresThatCannotBeReadConcernTheirActivityAlone) {
  const Json good = to_json(to_wire(sync_testing::numbered_activity(1)));
  // Each fault overrides a single key of the good activity. The second gives a calendar day that
  // does not exist, so a well-formed but impossible date counts as unreadable too.
  const std::vector<std::pair<Json, std::string>> faults = {
      {{{"timestampStart", "yesterday"}}, "`timestampStart` must be an RFC 3339 date-time"},
      {{{"timestampEnd", "2025-02-30T00:00:00Z"}}, "`timestampEnd` must be an RFC 3339 date-time"},
      {{{"durationSeconds", 1.5}}, "`durationSeconds` must be a 64-bit integer"},
      {{{"durationSeconds", std::uint64_t(1) << 63}}, "`durationSeconds` must be a 64-bit integer"},
  };
  // The good activity comes first, and each fault follows as an activity of its own, so fault i
  // sits at index i + 1.
  Json list = Json::array({good});
  for (const auto& [fields, reason] : faults) {
    Json a = good;
    for (const auto& [key, value] : fields.items()) a[key] = value;
    list.push_back(a);
  }
  const auto read = read_sync_payload(
      Json{{"appVersion", "0.2.2"}, {"osVersion", "linux"}, {"activities", list}}.dump());
  // The body as a whole is still read even though four of its activities cannot be.
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->activities.size(), faults.size() + 1);
  // Unlike parse_sync_payload's reasons, these carry no activities[i] prefix, because each one is
  // stored on its own entry.
  EXPECT_EQ(read->activities[0].unreadable, std::nullopt);
  EXPECT_EQ(to_json(read->activities[0].wire), good);
  for (std::size_t i = 0; i < faults.size(); ++i) {
    EXPECT_EQ(read->activities[i + 1].unreadable, faults[i].second);
    // The id is still read when the figures are not, so each refused entry can be matched to its
    // activity.
    EXPECT_EQ(read->activities[i + 1].wire.activity.id, good["id"]);
  }
  // A string where the duration's number belongs is a wrong shape, and so is 1e400, which no
  // double holds.
  Json text_duration = good;
  text_duration["durationSeconds"] = "60";
  // A fraction of 1.5 above concerns only its activity, while a string here refuses the whole body
  // with an indexed reason.
  EXPECT_EQ(read_sync_payload(
                Json{{"appVersion", "1"}, {"osVersion", "linux"}, {"activities", Json::array({text_duration})}}.dump())
                .error(),
            "activities[0]: `durationSeconds` must be a 64-bit integer");
  // The activity holds nothing but the huge number, yet the error concerns the range, so the range
  // check runs before any shape check.
  EXPECT_EQ(
      read_sync_payload(R"({"appVersion":"1","osVersion":"linux","activities":[{"durationSeconds":1e400}]})").error(),
      "a number in the body is out of range");
}

// The upload's reply judgement against a real server, one answer per row.
TEST_F(SyncWireTest, UploadReplyJudgement) {
  using Handler = TestServer::Handler;
  TestServer elsewhere;  // where a redirect would lead
  struct Row {
    const char* name;
    Handler handler;
    std::string expected;  // "" for success; a text ending in "*" is a prefix
  };
  // The handler captures status, body and type by value, so each row's handler keeps its own copy
  // after this call returns.
  auto answer = [](int status, std::string body, std::string type = "application/json") -> Handler {
    return [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    };
  };
  // 2xx replies with valid counts succeed, even 201 and zero accepted. Any 2xx whose body does not
  // decode, 204 included, fails with decode. Other statuses read as http, code, reason phrase and
  // body. The 302 and 307 redirects are reported, not followed. The endless body and the cut
  // connection fail with send within the 2-second limit below.
  const std::vector<Row> rows = {
      {"200 valid", answer(200, R"({"received":1,"accepted":0})"), ""},
      {"201 valid", answer(201, R"({"received":1,"accepted":1})"), ""},
      {"200 empty body", answer(200, ""), "decode: *"},
      {"200 missing accepted", answer(200, R"({"received":1})"), "decode: missing field `accepted`"},
      {"200 negative", answer(200, R"({"received":-1,"accepted":0})"), "decode: *"},
      {"204 no body", answer(204, ""), "decode: *"},
      {"401", answer(401, "token revoked", "text/plain"), "http 401 Unauthorized: token revoked"},
      {"500 oops", answer(500, "oops", "text/plain"), "http 500 Internal Server Error: oops"},
      {"503 latin-1",
       answer(503,
              "\xe9"
              "chec",
              "text/plain; charset=iso-8859-1"),
       "http 503 Service Unavailable: \xc3\xa9"
       "chec"},
      {"302 without location", answer(302, "moved"), "http 302 Found: moved"},
      {"307 to another origin is not followed",
       [&](const httplib::Request&, httplib::Response& res) {
         res.status = 307;
         // The target lies on a different server, so following it would show up in elsewhere's
         // count, which must stay zero at the end.
         res.set_header("Location", elsewhere.base_url() + "/api/sync");
         res.set_content("moved", "text/plain");
       },
       "http 307 Temporary Redirect: moved"},
      {"body that never ends",
       [this](const httplib::Request&, httplib::Response& res) {
         // The body opens like a valid reply and never closes, so only the time limit can end the
         // read.
         server.never_ending_body(res, 200, R"({"received":1,)");
       },
       "send: *"},
      {"connection cut", [](const httplib::Request&, httplib::Response& res) { TestServer::drop_connection(res); },
       "send: *"},
  };
  // One payload is built once, so each recorded body can be compared with its exact text.
  const auto payload = make_payload(platform.os_name(), {numbered_activity(1)});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.set_handler(row.handler);
    // Clearing before every row makes the count of exactly one request mean no retry and no
    // followed redirect.
    server.clear_requests();
    // The base ends in a slash, and the recorded path must still be plain /api/sync.
    auto r = upload_batch(server.base_url() + "/", TOKEN, payload, seconds(2));
    if (row.expected.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else if (row.expected.back() == '*') {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().rfind(row.expected.substr(0, row.expected.size() - 1), 0), 0u) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), row.expected);
    }
    ASSERT_EQ(server.request_count(), 1u);
    const auto req = server.requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/api/sync");
    EXPECT_EQ(req.header("Authorization"), std::string("Bearer ") + TOKEN);
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    // The client must send the whole body at once, without an Expect header.
    EXPECT_FALSE(req.has_header("Expect"));
    EXPECT_EQ(req.body, body_text(payload));
  }
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

TEST_F(SyncWireTest, UploadToAClosedPortOrABadUrlFailsWithSend) {
  // The TestServer is destroyed when the lambda returns, leaving its port with no listener for the
  // first base.
  const int port = [] {
    TestServer gone;
    return gone.port();
  }();
  for (const std::string& base :
       {"http://127.0.0.1:" + std::to_string(port), std::string("not a url"), std::string("file:///tmp")}) {
    // No time limit is passed, so the default one applies.
    auto r = upload_batch(base, TOKEN, make_payload(platform.os_name(), {numbered_activity(1)}));
    ASSERT_FALSE(r) << base;
    EXPECT_EQ(r.error().rfind("send: ", 0), 0u) << r.error();
    // Even errors about a malformed address must not contain the token.
    EXPECT_EQ(r.error().find(TOKEN), std::string::npos);
  }
}

TEST_F(SyncWireTest, HeartbeatAcceptsAnyAnswerAndFailsOnlyWithoutOne) {
  server.set_handler([](const httplib::Request& req, httplib::Response& res) {
    // Both 404 and 500 are given, to show that the status of the reply does not matter to a
    // heartbeat.
    res.status = req.path == "/err/api/sync" ? 500 : 404;
  });
  EXPECT_TRUE(send_heartbeat(server.base_url(), TOKEN, platform.os_name()));
  // The base carries a path, so the request goes to /err/api/sync and gets the 500.
  EXPECT_TRUE(send_heartbeat(server.base_url() + "/err/", TOKEN, platform.os_name()));
  ASSERT_EQ(server.request_count(), 2u);
  const auto beat = server.requests()[0];
  EXPECT_EQ(beat.method, "POST");
  EXPECT_EQ(beat.path, "/api/sync");
  // A heartbeat is the upload body with an empty activities list.
  EXPECT_EQ(beat.body, R"({"appVersion":"0.2.2","osVersion":"linux","activities":[]})");
  EXPECT_EQ(beat.header("Authorization"), std::string("Bearer ") + TOKEN);
  EXPECT_EQ(beat.header("Content-Type"), "application/json");

  // A reply that starts but never ends is the only way for a heartbeat to fail here, and the 300
  // ms limit bounds it.
  server.set_handler(
      [this](const httplib::Request&, httplib::Response& res) { server.never_ending_body(res, 200, ""); });
  auto r = send_heartbeat(server.base_url(), TOKEN, platform.os_name(), milliseconds(300));
  ASSERT_FALSE(r);
  // Heartbeat failures begin with heartbeat: rather than the send: of uploads.
  EXPECT_EQ(r.error().rfind("heartbeat: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace orbanel
