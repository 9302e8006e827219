// The agency console's figures, from the per-day sums of a run of days: the week of members by
// day, the clients of a period (by member and by category), and the invoice CSV of one row per
// client, member and day. Every figure adds the sums under the app's one rule (FiguresTally), so
// a member's day here is the day the Team view and the member's own app show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/records.h"
#include "store/server_store.h"

namespace orbanel::server {

// The name the console gives the time of blocks without a client.
inline constexpr const char* NO_CLIENT_NAME = "Sin cliente";
// The longest period a report or CSV covers.
inline constexpr int MAX_REPORT_DAYS = 366;

// The seven dates of the week (Monday first) holding `day`; none when it is no date.
[[nodiscard]] std::optional<std::vector<std::string>> week_of(const std::string& day);
// The dates `from` to `to`, both included. The error says what is wrong with them.
[[nodiscard]] Result<std::vector<std::string>> period_days(const std::string& from, const std::string& to);

// {"days", "members": [{"id","name","seconds","total","productiveShare"}], "totals", "total"}.
// Members who hold a token are listed, and revoked ones with time in the week.
[[nodiscard]] Json week_view(const std::vector<std::string>& days, const std::vector<Member>& members,
                             const std::vector<BlockSum>& sums);

// {"from","to","total","clients": [{"id","name","color","seconds","members"}], "categories"}:
// clients largest first, the time of blocks without a client under id null.
[[nodiscard]] Json clients_report(const std::string& from, const std::string& to, const std::vector<Member>& members,
                                  const ClientList& list, const std::vector<BlockSum>& sums);

// One row of the invoice CSV: a client's (or NO_CLIENT_NAME's) worked time of one member's day.
struct InvoiceRow {
  std::string client;
  std::string member;
  std::string day;
  std::int64_t seconds = 0;
};
// Every client, member and day with time, by client name, member name and day (byte order, so
// that both stores give the same file).
[[nodiscard]] std::vector<InvoiceRow> invoice_rows(const std::vector<Member>& members, const ClientList& list,
                                                   const std::vector<BlockSum>& sums);

// The file's start: a byte order mark (Spanish spreadsheets read UTF-8 only with it) and the
// header line.
[[nodiscard]] std::string invoice_csv_start();
// One line: ';' between fields, a field quoted when it holds ';', '"' or a line break, hours
// with two decimals after a comma ("1,50"), ended by "\r\n".
[[nodiscard]] std::string invoice_csv_line(const InvoiceRow& row);

}  // namespace orbanel::server
