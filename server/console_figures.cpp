/*
 * Turns per-day block sums into the console's week grid, client report and invoice rows and lines.
 * Each figure first folds sums into FiguresTally values, keyed by member and column, by member, or
 * by member and day, then reads totals, client times and category times back out of them. The
 * client report and invoice rows drop sums whose member is not in the given list, and the week
 * view gives rows only to given members. Client ids are named through the client list, and an
 * unknown id shows as itself.
 */
#include "console_figures.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>
#include <unordered_map>

#include "core/base/text_util.h"

namespace orbanel::server {
namespace {

using std::chrono::sys_days;

// None when the text does not parse as a date; otherwise a count of days, so callers can step and
// compare days with plain arithmetic.
std::optional<sys_days> day_of(const std::string& text) {
  const auto d = parse_date_text(text);
  if (!d) return std::nullopt;
  return sys_days(
      std::chrono::year_month_day{std::chrono::year(d->year), std::chrono::month(d->month), std::chrono::day(d->day)});
}

// The sum's seconds count as already counted, with its idle, meeting, client and category marks,
// the same way summarize_day adds them.
void add_sum(FiguresTally& tally, const BlockSum& b) {
  tally.add_counted(b.seconds, b.is_idle, b.is_meeting, b.client_id, b.category);
}

// The Team view's share: productive time of all the time counted, idle time included.
Json productive_share(const FiguresTally& tally) {
  // fill is given no client list because only the second counts are read. The divisor adds idle to
  // total seconds, so 3000 productive, 4000 total and 1000 idle seconds give 3000 / 5000 = 0.6. An
  // empty tally gives null instead of dividing by zero.
  DailySummary s;
  tally.fill(s, {});
  const std::int64_t counted = s.total_seconds + s.idle_seconds;
  if (counted <= 0) return nullptr;
  return double(s.productive_seconds) / double(counted);
}

// Null for an id not in the map; callers use it first to filter sums and later to fetch the
// member, so after filtering a non-null result is relied on.
const Member* find_member(const std::unordered_map<std::string, const Member*>& by_id, const std::string& id) {
  const auto it = by_id.find(id);
  return it == by_id.end() ? nullptr : it->second;
}

// The pointers point into `members`, which must outlive the map and not be resized; on a repeated
// id the first member is kept, since emplace does not overwrite.
std::unordered_map<std::string, const Member*> members_by_id(const std::vector<Member>& members) {
  std::unordered_map<std::string, const Member*> out;
  for (const Member& m : members) out.emplace(m.id, &m);
  return out;
}

// A client's name and colour as the console shows them: an id the list does not know (a client
// a member added on their own device) is named by its id.
struct Shown {
  std::string name;
  std::string color;
};
// A linear search for each lookup; a listed client with an empty colour also gets the default
// colour.
Shown shown_client(const std::vector<Client>& clients, const std::optional<std::string>& id) {
  if (!id) return {NO_CLIENT_NAME, DEFAULT_CLIENT_COLOR};
  const auto it = std::find_if(clients.begin(), clients.end(), [&](const Client& c) { return c.id == *id; });
  if (it == clients.end()) return {*id, DEFAULT_CLIENT_COLOR};
  return {it->name, it->color.empty() ? DEFAULT_CLIENT_COLOR : it->color};
}

// A tally's time per client, the time without a client under none.
std::vector<std::pair<std::optional<std::string>, std::int64_t>> client_seconds(const FiguresTally& tally) {
  // client_times is given no client list, so it returns ids only. Whatever part of the total these
  // entries leave uncovered goes to the none entry: a total of 5000 s with 3000 s on clients adds
  // (none, 2000). Nothing is added when the clients cover the whole total.
  std::vector<std::pair<std::optional<std::string>, std::int64_t>> out;
  std::int64_t with_client = 0;
  for (const ClientTime& t : tally.client_times({})) {
    out.emplace_back(t.client_id, t.seconds);
    with_client += t.seconds;
  }
  if (tally.total_seconds() > with_client) out.emplace_back(std::nullopt, tally.total_seconds() - with_client);
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> week_of(const std::string& day) {
  const auto d = day_of(day);
  if (!d) return std::nullopt;
  // The chrono weekday difference wraps modulo 7, so a Sunday steps back six days and a Monday
  // zero, and the seven dates always start on a Monday.
  const sys_days monday = *d - (std::chrono::weekday(*d) - std::chrono::Monday);
  std::vector<std::string> out;
  for (int i = 0; i < 7; ++i) out.push_back(date_text(monday + std::chrono::days(i)));
  return out;
}

Result<std::vector<std::string>> period_days(const std::string& from, const std::string& to) {
  const auto first = day_of(from);
  const auto last = day_of(to);
  if (!first || !last) return std::unexpected(std::string("`from` and `to` must be dates YYYY-MM-DD"));
  if (*last < *first) return std::unexpected(std::string("`to` is before `from`"));
  // The gap between the days is checked, not the count of dates: a gap of 365 yields 366 dates and
  // a gap of 366 is refused. Equal `from` and `to` give one date.
  if ((*last - *first).count() >= MAX_REPORT_DAYS) {
    return std::unexpected("the period is longer than " + std::to_string(MAX_REPORT_DAYS) + " days");
  }
  std::vector<std::string> out;
  for (sys_days d = *first; d <= *last; d += std::chrono::days(1)) out.push_back(date_text(d));
  return out;
}

Json week_view(const std::vector<std::string>& days, const std::vector<Member>& members,
               const std::vector<BlockSum>& sums) {
  std::map<std::string, std::size_t> column;
  // Each date maps to its column; a sum on a date outside `days` finds no column and is skipped.
  for (std::size_t i = 0; i < days.size(); ++i) column.emplace(days[i], i);
  std::unordered_map<std::string, std::vector<FiguresTally>> tallies;
  for (const BlockSum& b : sums) {
    const auto col = column.find(b.day);
    if (col == column.end()) continue;
    auto& row = tallies[b.member_id];
    // A member's row is sized to every column on its first sum, so each later read of
    // found->second[i] is in range.
    row.resize(days.size());
    add_sum(row[col->second], b);
  }
  std::vector<std::int64_t> totals(days.size(), 0);
  std::int64_t total = 0;
  Json rows = Json::array();
  for (const Member& m : members) {
    const auto found = tallies.find(m.id);
    // Revoked members appear only when they have time in these days; a member id absent from
    // `members` gets no row even when it has sums.
    if (m.revoked && found == tallies.end()) continue;
    FiguresTally week;
    Json seconds = Json::array();
    for (std::size_t i = 0; i < days.size(); ++i) {
      const std::int64_t s = found == tallies.end() ? 0 : found->second[i].total_seconds();
      // Days without sums read as zero; the week tally is the sum of the day tallies, so the row
      // total and its productive share follow the same rule.
      if (found != tallies.end()) week.add(found->second[i]);
      seconds.push_back(s);
      totals[i] += s;
    }
    total += week.total_seconds();
    rows.push_back(Json{{"id", m.id},
                        {"name", m.name},
                        {"seconds", std::move(seconds)},
                        {"total", week.total_seconds()},
                        {"productiveShare", productive_share(week)}});
  }
  // `totals` holds per-column sums over the listed rows and `total` their sum over the week.
  return Json{{"days", days}, {"members", std::move(rows)}, {"totals", totals}, {"total", total}};
}

Json clients_report(const std::string& from, const std::string& to, const std::vector<Member>& members,
                    const ClientList& list, const std::vector<BlockSum>& sums) {
  const auto by_id = members_by_id(members);
  std::unordered_map<std::string, FiguresTally> per_member;
  for (const BlockSum& b : sums) {
    // Sums of members not in `members` are dropped here, so every tally below has a member and m
    // is never null.
    if (find_member(by_id, b.member_id)) add_sum(per_member[b.member_id], b);
  }
  struct ClientFigures {
    std::int64_t seconds = 0;
    std::vector<std::pair<const Member*, std::int64_t>> members;
  };
  // Keyed by optional id, so the no-client time of every member gathers under one nullopt entry.
  std::map<std::optional<std::string>, ClientFigures> clients;
  FiguresTally all;
  for (const auto& [member_id, tally] : per_member) {
    const Member* m = find_member(by_id, member_id);
    all.add(tally);
    for (const auto& [client, seconds] : client_seconds(tally)) {
      ClientFigures& c = clients[client];
      c.seconds += seconds;
      // Each member adds one entry per client they have time for, the none entry included.
      c.members.emplace_back(m, seconds);
    }
  }
  const std::vector<Client> named = named_clients(list);
  struct Listed {
    std::optional<std::string> id;
    Shown shown;
    ClientFigures* figures;
  };
  std::vector<Listed> listed;
  for (auto& [id, figures] : clients) listed.push_back(Listed{id, shown_client(named, id), &figures});
  // Largest time first; ties go by shown name, then by id, so the order does not depend on the
  // unordered per-member map.
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return std::tie(b.figures->seconds, a.shown.name, a.id) < std::tie(a.figures->seconds, b.shown.name, b.id);
  });
  Json out_clients = Json::array();
  for (const Listed& c : listed) {
    auto& ms = c.figures->members;
    // Within a client, members go by time descending, then by name.
    std::sort(ms.begin(), ms.end(), [](const auto& a, const auto& b) {
      return std::tie(b.second, a.first->name) < std::tie(a.second, b.first->name);
    });
    Json member_list = Json::array();
    for (const auto& [m, seconds] : ms)
      member_list.push_back(Json{{"id", m->id}, {"name", m->name}, {"seconds", seconds}});
    // The none entry gets a JSON null id, with NO_CLIENT_NAME as its name.
    out_clients.push_back(Json{{"id", c.id ? Json(*c.id) : Json(nullptr)},
                               {"name", c.shown.name},
                               {"color", c.shown.color},
                               {"seconds", c.figures->seconds},
                               {"members", std::move(member_list)}});
  }
  Json categories = Json::array();
  // Categories come from all members' tallies added together.
  for (const CategoryTime& t : all.category_times()) {
    categories.push_back(Json{{"category", t.category}, {"seconds", t.seconds}});
  }
  return Json{{"from", from},
              {"to", to},
              {"total", all.total_seconds()},
              {"clients", std::move(out_clients)},
              {"categories", std::move(categories)}};
}

std::vector<InvoiceRow> invoice_rows(const std::vector<Member>& members, const ClientList& list,
                                     const std::vector<BlockSum>& sums) {
  const auto by_id = members_by_id(members);
  // An ordered map, one tally per member and day.
  std::map<std::pair<std::string, std::string>, FiguresTally> days;  // (member, day)
  for (const BlockSum& b : sums) {
    if (find_member(by_id, b.member_id)) add_sum(days[{b.member_id, b.day}], b);
  }
  const std::vector<Client> named = named_clients(list);
  std::vector<InvoiceRow> rows;
  for (const auto& [key, tally] : days) {
    const Member* m = find_member(by_id, key.first);
    for (const auto& [client, seconds] : client_seconds(tally)) {
      // Zero-second entries are skipped, so no row holds an empty client time.
      if (seconds > 0) rows.push_back(InvoiceRow{shown_client(named, client).name, m->name, key.second, seconds});
    }
  }
  // std::string comparison orders by bytes, not by locale, so the same rows always sort the same
  // way.
  std::sort(rows.begin(), rows.end(), [](const InvoiceRow& a, const InvoiceRow& b) {
    return std::tie(a.client, a.member, a.day) < std::tie(b.client, b.member, b.day);
  });
  return rows;
}

std::string invoice_csv_start() {
  // The leading bytes come before the header, so they appear once per file; the header uses ';'
  // like every line.
  return "\xEF\xBB\xBF"
         "Cliente;Miembro;Día;Horas\r\n";
}

std::string invoice_csv_line(const InvoiceRow& row) {
  // Hundredths of an hour, rounded half up.
  const std::int64_t hundredths = (row.seconds * 100 + 1800) / 3600;
  // 5400 s gives (540000 + 1800) / 3600 = 150, written "1,50"; 18 s gives 1 hundredth, "0,01"; 17
  // s rounds down to "0,00".
  const std::int64_t cents = hundredths % 100;
  // Below ten the hundredths get a leading zero, so 3 hundredths print as "0,03", not "0,3".
  const std::string hours = std::to_string(hundredths / 100) + "," + (cents < 10 ? "0" : "") + std::to_string(cents);
  // The day and hours are written unquoted; only the client and member names go through csv_field.
  return csv_field(row.client) + ";" + csv_field(row.member) + ";" + row.day + ";" + hours + "\r\n";
}

}  // namespace orbanel::server
