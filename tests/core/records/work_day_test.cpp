/*
 * Checks the work-day rules under the Madrid time-zone fixture: compute_work_day against shared
 * JSON fixture cases, check_correction against what may be asked to change, refuse_if_closed
 * against closed months, and the JSON form of a correction. Each fixture case's blocks,
 * corrections and closed months are read into the core types, the day is computed, and its start,
 * end, pauses, worked seconds and correction ids are compared with the case's expectations. Pauses
 * are compared as JSON, so their kind can be taken straight from the fixture text.
 */
#include "core/records/work_day.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/in_madrid.h"
#include "support/files.h"

namespace orbanel {
namespace {

// EXPECT rather than ASSERT, since the helper returns a value; a text that does not parse is
// reported and a default Instant is returned so the case keeps running.
Instant at(const std::string& text) {
  const auto p = parse_rfc3339(text);
  EXPECT_TRUE(p) << text;
  return p ? p->utc : Instant{};
}

// Any text other than idle or rest, misspellings included, is read as work.
DayBlockKind block_kind(const std::string& k) {
  if (k == "idle") return DayBlockKind::idle;
  if (k == "rest") return DayBlockKind::rest;
  return DayBlockKind::work;
}

Json fixtures() {
  // The fixture file is read from the test source tree through TEST_SOURCE_DIR.
  return Json::parse(test::read_file(std::filesystem::path(TEST_SOURCE_DIR) / "fixtures" / "work_days.json"));
}

class WorkDayRule : public test::InMadrid {};

// The same cases the server's record is checked against.
TEST_F(WorkDayRule, FixtureDays) {
  const Json all = fixtures();
  // The fixture's times are meant for Europe/Madrid, the same zone the test fixture sets.
  ASSERT_EQ(all["timeZone"], "Europe/Madrid");
  for (const Json& c : all["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::vector<DayBlock> blocks;
    // Each block is a three-element array: start, end and kind.
    for (const Json& b : c["blocks"]) blocks.push_back({at(b[0]), at(b[1]), block_kind(b[2])});
    std::vector<DayCorrection> corrections;
    // Corrections and closed months are optional in a case and default to empty arrays.
    for (const Json& j : c.value("corrections", Json::array())) {
      auto read = day_correction_from_json(j);
      ASSERT_TRUE(read) << read.error();
      corrections.push_back(*read);
    }
    std::vector<ClosedMonth> closed;
    // Each closed month gives its month text and the instant it was closed.
    for (const Json& m : c.value("closed", Json::array())) closed.push_back({m["month"], at(m["closedAt"])});

    const WorkDay day = compute_work_day(c["date"].get<std::string>(), blocks, c["threshold"], corrections, closed);

    const Json& e = c["expect"];
    EXPECT_EQ(day.date, c["date"]);
    EXPECT_EQ(day.start, e["start"].is_null() ? std::nullopt : std::optional(at(e["start"])));
    EXPECT_EQ(day.end, e["end"].is_null() ? std::nullopt : std::optional(at(e["end"])));
    std::vector<Json> pauses;
    for (const Pause& p : day.pauses) pauses.push_back(to_json(p));
    std::vector<Json> expected_pauses;
    // The expected pauses are built through to_json with an empty kind, and the kind is then
    // overwritten from the third element of the fixture's pause.
    for (const Json& p : e["pauses"]) expected_pauses.push_back(to_json(Pause{{at(p[0]), at(p[1])}, {}}));
    for (std::size_t i = 0; i < expected_pauses.size(); ++i) expected_pauses[i]["kind"] = e["pauses"][i][2];
    EXPECT_EQ(pauses, expected_pauses);
    EXPECT_EQ(day.worked_seconds, e["worked"].get<std::int64_t>());
    std::vector<std::string> ids;
    for (const DayCorrection& k : day.corrections) ids.push_back(k.id);
    // A case without corrections in its expectations expects none on the day.
    EXPECT_EQ(ids, e.value("corrections", std::vector<std::string>{}));
  }
}

DayCorrection correction(CorrectionField field, std::optional<TimeSpan> before, std::optional<TimeSpan> after,
                         std::string reason = "Olvidé pausar") {
  // Every correction made here shares id c, the date 2026-11-03 and the same author and time; only
  // field, before, after and reason vary.
  return {"c", "2026-11-03", "ana", at("2026-11-03T18:00:00Z"), field, before, after, std::move(reason)};
}

TEST_F(WorkDayRule, WhatTheMemberMayAskFor) {
  const std::vector<DayBlock> blocks{{at("2026-11-03T08:00:00Z"), at("2026-11-03T10:00:00Z"), DayBlockKind::work},
                                     {at("2026-11-03T10:00:00Z"), at("2026-11-03T10:30:00Z"), DayBlockKind::idle},
                                     {at("2026-11-03T10:30:00Z"), at("2026-11-03T13:00:00Z"), DayBlockKind::work}};
  // The blocks run from 08:00 to 13:00 UTC with an idle half hour at 10:00, which the rows treat
  // as the day's one pause.
  const WorkDay day = compute_work_day("2026-11-03", blocks, 480);
  const TimeSpan pause{at("2026-11-03T10:00:00Z"), at("2026-11-03T10:30:00Z")};
  // Start and end corrections carry a zero-length span whose from and to are the same instant.
  const auto point = [](const char* t) { return TimeSpan{at(t), at(t)}; };
  struct Row {
    const char* name;
    DayCorrection c;
    const char* refusal;  // nullptr: accepted
  };
  // A reason of one blank is refused as missing; a start of 14:00 lies past the last block's end
  // at 13:00, and an end of 07:00 lies before the first block's start at 08:00. Removing a pause
  // needs its exact span: 10:00 to 10:20 does not match 10:00 to 10:30. A pause with neither
  // before nor after is refused.
  const Row rows[] = {
      {"an earlier start",
       correction(CorrectionField::start, point("2026-11-03T08:00:00Z"), point("2026-11-03T07:00:00Z"),
                  "Trabajé sin ordenador"),
       nullptr},
      {"no reason", correction(CorrectionField::start, {}, point("2026-11-03T07:00:00Z"), " "), "Indica el motivo"},
      {"a start after the end", correction(CorrectionField::start, {}, point("2026-11-03T14:00:00Z")),
       "El inicio es posterior al final"},
      {"an end before the start", correction(CorrectionField::end, {}, point("2026-11-03T07:00:00Z")),
       "El final es anterior al inicio"},
      {"an end without a time", correction(CorrectionField::end, point("2026-11-03T13:00:00Z"), {}),
       "Indica la nueva hora"},
      {"a pause removed", correction(CorrectionField::pause, pause, {}), nullptr},
      {"a pause the day does not have",
       correction(CorrectionField::pause, TimeSpan{pause.from, at("2026-11-03T10:20:00Z")}, {}),
       "Esa pausa ya no está en el día"},
      {"a pause added", correction(CorrectionField::pause, {}, pause), nullptr},
      {"a pause ending before it starts", correction(CorrectionField::pause, {}, TimeSpan{pause.to, pause.from}),
       "El final es anterior al inicio"},
      {"nothing at all", correction(CorrectionField::pause, {}, {}), "Indica la pausa"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto r = check_correction(day, row.c);
    // The refusal texts must match exactly.
    if (row.refusal) EXPECT_EQ(r, std::unexpected(std::string(row.refusal)));
    else EXPECT_TRUE(r) << r.error();
  }
}

TEST_F(WorkDayRule, AClosedMonthRefusesCorrectionsOfItsDaysOnly) {
  const std::vector<ClosedMonth> closed{{"2026-11", at("2026-12-01T10:00:00Z")}};
  // Only days whose month text is 2026-11 are refused; 31 October and 1 December are accepted,
  // though 1 December is the day the month was closed.
  EXPECT_EQ(refuse_if_closed("2026-11-30", closed), std::unexpected(std::string("Este mes ya está cerrado")));
  EXPECT_TRUE(refuse_if_closed("2026-12-01", closed));
  EXPECT_TRUE(refuse_if_closed("2026-10-31", closed));
}

TEST_F(WorkDayRule, ACorrectionReadsBackFromItsJson) {
  const DayCorrection pause = correction(CorrectionField::pause, std::nullopt,
                                         TimeSpan{at("2026-11-03T12:00:00.250Z"), at("2026-11-03T12:30:00Z")});
  const DayCorrection start = correction(CorrectionField::start, std::nullopt,
                                         TimeSpan{at("2026-11-03T07:00:00Z"), at("2026-11-03T07:00:00Z")});
  for (const DayCorrection& c : {pause, start}) EXPECT_EQ(day_correction_from_json(to_json(c)), c);
  // A start correction's after is written as a single instant, not as a span.
  EXPECT_EQ(to_json(start)["after"], "2026-11-03T07:00:00Z");

  struct Bad {
    const char* json;
    const char* error;
  };
  // Each error names the field at fault: an empty id, month 13, an unknown field, a pause whose
  // after is a single instant, an unparseable madeAt, and a missing author.
  const Bad bad[] = {
      {R"({"id":"","date":"2026-11-03","author":"a","madeAt":"2026-11-03T18:00:00Z","field":"start","after":"2026-11-03T07:00:00Z","reason":"r"})",
       "id is empty"},
      {R"({"id":"x","date":"2026-13-03","author":"a","madeAt":"2026-11-03T18:00:00Z","field":"start","reason":"r"})",
       "date is not a date like 2025-03-14"},
      {R"({"id":"x","date":"2026-11-03","author":"a","madeAt":"2026-11-03T18:00:00Z","field":"lunch","reason":"r"})",
       "field is not start, end or pause"},
      {R"({"id":"x","date":"2026-11-03","author":"a","madeAt":"2026-11-03T18:00:00Z","field":"pause","after":"2026-11-03T07:00:00Z","reason":"r"})",
       "after is not a span {from, to}"},
      {R"({"id":"x","date":"2026-11-03","author":"a","madeAt":"yesterday","field":"start","reason":"r"})",
       "madeAt is not an RFC 3339 instant"},
      {R"({"id":"x","date":"2026-11-03","madeAt":"2026-11-03T18:00:00Z","field":"start","reason":"r"})",
       "author is not a text"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.json);
    EXPECT_EQ(day_correction_from_json(Json::parse(b.json)), std::unexpected(std::string(b.error)));
  }
}

}  // namespace
}  // namespace orbanel
