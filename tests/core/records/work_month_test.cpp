// The member's month and its CSV: the copy the member downloads and the agency hands over.
#include "core/records/work_month.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/in_madrid.h"

namespace orbanel {
namespace {

Instant at(const char* text) { return parse_rfc3339(text)->utc; }

class WorkMonthTest : public test::InMadrid {};

TEST_F(WorkMonthTest, MonthDatesAndMonthTexts) {
  EXPECT_EQ(month_dates(2028, 2).size(), 29u);
  EXPECT_EQ(month_dates(2026, 2).back(), "2026-02-28");
  EXPECT_EQ(month_dates(2026, 13), std::vector<std::string>{});
  EXPECT_EQ(parse_month_text("2026-11"), (std::pair{2026, 11u}));
  EXPECT_EQ(parse_month_text("2026-11-01"), std::nullopt);
  EXPECT_EQ(parse_month_text("2026-13"), std::nullopt);
}

// Every byte: the heading, a worked day ending after midnight with an idle pause, a day off,
// the totals, a correction whose reason a spreadsheet would run as a formula, the closing and
// the confirmation.
TEST_F(WorkMonthTest, TheCsvOfAMonth) {
  WorkDay worked;
  worked.date = "2026-10-31";
  worked.start = at("2026-10-31T16:00:00Z");
  worked.end = at("2026-10-31T23:30:00Z");
  worked.pauses = {{{at("2026-10-31T18:00:00Z"), at("2026-10-31T18:30:00Z")}, PauseKind::idle}};
  worked.worked_seconds = 7 * 3600;
  worked.corrections = {{"c1", "2026-10-31", "Ana Ruiz", at("2026-11-02T09:15:00Z"), CorrectionField::pause,
                         TimeSpan{at("2026-10-31T18:00:00Z"), at("2026-10-31T19:00:00Z")},
                         TimeSpan{at("2026-10-31T18:00:00Z"), at("2026-10-31T18:30:00Z")}, "=volví, antes"}};
  WorkDay off;
  off.date = "2026-10-30";
  const WorkMonth m = make_work_month("2026-10", "Ana Ruiz", {{off, 0}, {worked, 6 * 3600}},
                                      ClosedMonth{"2026-10", at("2026-11-03T08:00:00Z")},
                                      MonthConfirmation{"2026-10", at("2026-11-04T10:00:00Z")});
  EXPECT_EQ(m.worked_seconds, 7 * 3600);
  EXPECT_EQ(m.extra_seconds, 3600);
  EXPECT_EQ(work_month_csv(m),
            "Registro de jornada,2026-10,Ana Ruiz\r\n"
            "Fecha,Inicio,Fin,Pausas,Trabajado,Previsto,Extra\r\n"
            "2026-10-30,,,,0:00,0:00,0:00\r\n"
            "2026-10-31,17:00,00:30 (+1),19:00–19:30 Inactivo,7:00,6:00,1:00\r\n"
            "Total,,,,7:00,6:00,1:00\r\n"
            "\r\n"
            "Correcciones\r\n"
            "Día,Hecha,Por,Qué,Antes,Después,Motivo\r\n"
            "2026-10-31,2026-11-02 10:15,Ana Ruiz,Pausa,19:00–20:00,19:00–19:30,\"'=volví, antes\"\r\n"
            "\r\n"
            "Cierre,2026-11-03 09:00\r\n"
            "Confirmación,2026-11-04 11:00\r\n");
}

}  // namespace
}  // namespace orbanel
