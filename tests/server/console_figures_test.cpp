// The console's periods and the invoice CSV's lines, apart from any store.
#include "console_figures.h"

#include <gtest/gtest.h>

namespace orbanel::server {
namespace {

// Each row pairs a date with the Monday that should open its week. 2025-03-16 is a Sunday and goes
// back six days to 2025-03-10. 2025-01-01, a Wednesday, goes back across the year to 2024-12-30.
TEST(ConsoleFigures, AWeekRunsFromTheMondayOfTheDayGiven) {
  struct Row {
    const char* day;
    const char* monday;
  };
  for (const Row& row : {Row{"2025-03-10", "2025-03-10"}, Row{"2025-03-16", "2025-03-10"},
                         Row{"2025-01-01", "2024-12-30"}, Row{"2024-03-01", "2024-02-26"}}) {
    SCOPED_TRACE(row.day);
    const auto week = week_of(row.day);
    ASSERT_TRUE(week);
    ASSERT_EQ(week->size(), 7u);
    EXPECT_EQ(week->front(), row.monday);
  }
  // The week of 2024-12-30 runs seven days, Monday to Sunday, so its last day falls in the next
  // year.
  EXPECT_EQ(week_of("2024-12-30")->back(), "2025-01-05");
  // 2025 is not a leap year, so a 29 February must be refused, as must a date not written
  // YYYY-MM-DD.
  EXPECT_FALSE(week_of("2025-02-29"));
  EXPECT_FALSE(week_of("10/03/2025"));
}

// Both ends count. 2024 is a leap year, so its whole span is 366 days, and one day more makes 367,
// which is over the cap.
TEST(ConsoleFigures, APeriodIsOneToThreeHundredAndSixtySixDays) {
  struct Row {
    const char* from;
    const char* to;
    std::string outcome;  // the number of days, or the error
  };
  const Row rows[] = {
      {"2025-03-01", "2025-03-31", "31"},
      {"2025-03-10", "2025-03-10", "1"},
      {"2024-01-01", "2024-12-31", "366"},
      {"2024-01-01", "2025-01-01", "the period is longer than 366 days"},
      {"2025-03-10", "2025-03-09", "`to` is before `from`"},
      {"2025-03-10", "", "`from` and `to` must be dates YYYY-MM-DD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.from) + ".." + row.to);
    const auto days = period_days(row.from, row.to);
    // Success and failure become one string, so a single column can hold either the day count or
    // the exact error text.
    EXPECT_EQ(days ? std::to_string(days->size()) : days.error(), row.outcome);
  }
}

// Seconds become hours rounded to the nearest hundredth and written with a decimal comma. 5400 s
// is 150 hundredths, so 1,50. 17 s is 0.47 hundredths, so 0,00. 18 s is exactly 0.5 and goes up to
// 0,01. 37799 s is 1049.97 hundredths and becomes 10,50.
TEST(ConsoleFigures, ACsvLineQuotesWhatASpreadsheetWouldSplitAndRoundsHundredthsOfAnHour) {
  struct Row {
    InvoiceRow row;
    const char* line;
  };
  const Row rows[] = {
      {{"Casa Lumbre", "Ana", "2025-03-10", 5400}, "Casa Lumbre;Ana;2025-03-10;1,50\r\n"},
      {{"A;B", "Zoe \"Q\"", "2025-03-10", 17}, "\"A;B\";\"Zoe \"\"Q\"\"\";2025-03-10;0,00\r\n"},
      {{"Two\nlines", "Ana", "2025-03-10", 18}, "\"Two\nlines\";Ana;2025-03-10;0,01\r\n"},
      {{"Clínica", "Ana", "2025-03-10", 36000 + 1799}, "Clínica;Ana;2025-03-10;10,50\r\n"},
      {{"X", "Ana", "2025-03-10", 86400}, "X;Ana;2025-03-10;24,00\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(invoice_csv_line(row.row), row.line);
  }
  // The header line follows a fixed three-byte prefix and, like every data line, ends in CRLF.
  EXPECT_EQ(invoice_csv_start(),
            "\xEF\xBB\xBF"
            "Cliente;Miembro;Día;Horas\r\n");
}

}  // namespace
}  // namespace orbanel::server
