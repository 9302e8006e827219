/*
 * Answers Chat questions without the server. The question is lower-cased once, and the first
 * keyword rule that matches reads one or more days through the DaySummaryReader and builds a fixed
 * English text from their totals. Days are addressed by local date text, built from today(). A day
 * whose read fails is skipped, not reported. Client totals gather in a ClientTotals list that
 * keeps first-met order and is then stably sorted, so ties keep the order the days were visited.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/assistant/assistant.h"
#include "core/base/clock.h"
#include "core/base/text_util.h"
#include "core/base/time_util.h"

namespace orbanel {

// Example: 89 seconds gives (89 + 30) / 60 = 1, so "1m"; 5430 seconds gives 91 minutes, so "1h
// 31m"; 29 seconds gives "0m".
std::string assistant_duration(std::int64_t seconds) {
  // The nearest minute, halves up: the rule of every figure the page and the console show.
  const std::int64_t minutes = (std::max<std::int64_t>(seconds, 0) + 30) / 60;
  if (minutes < 60) return std::to_string(minutes) + "m";
  return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

int productive_share(std::int64_t productive_seconds, std::int64_t total_seconds) {
  if (total_seconds < 1) return 0;
  return static_cast<int>(static_cast<double>(productive_seconds) / static_cast<double>(total_seconds) * 100.0);
}

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Seconds per client, in the order the clients were first met.
using ClientTotals = std::vector<std::pair<std::string, std::int64_t>>;

// A linear search by name. A name met again adds to its existing entry, so each name appears once,
// in the order it was first met.
void add_to(ClientTotals& totals, const std::string& name, std::int64_t seconds) {
  auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& entry) { return entry.first == name; });
  if (it == totals.end()) {
    totals.emplace_back(name, seconds);
  } else {
    it->second += seconds;
  }
}

void sort_most_first(ClientTotals& totals) {
  // stable_sort keeps equal totals in first-met order, so the same data always lists the same way.
  std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
}

std::string client_label(const ClientTime& entry) {
  // Entries with an empty name read "Unclassified", which stays apart from the "No client" entry
  // that add_clients makes for unlisted time.
  return entry.client_name.empty() ? "Unclassified" : entry.client_name;
}

// A day's clients, and its time without a client as an entry of its own ("No client"), so that
// the entries of every list add up to its total.
void add_clients(ClientTotals& totals, const DailySummary& summary) {
  std::int64_t listed = 0;
  for (const auto& entry : summary.by_client) {
    add_to(totals, client_label(entry), entry.seconds);
    listed += entry.seconds;
  }
  // Example: entries of 2000 and 1000 seconds on a 3600-second day add a "No client" entry of 600.
  // When the entries reach the total or more, nothing is added.
  if (summary.total_seconds > listed) add_to(totals, "No client", summary.total_seconds - listed);
}

sys_days today() {
  // local_date_text always yields a valid date.
  const CivilDate d = *parse_date_text(local_date_text(app_clock().now()));
  // The local calendar date is stored as a sys_days value, so day arithmetic works on local days
  // and date_text() gives back the text the reader expects.
  return sys_days{year_month_day{std::chrono::year{d.year}, std::chrono::month{d.month}, std::chrono::day{d.day}}};
}

// "%b %d" with English month names, whatever the machine's locale.
std::string short_date_text(sys_days day) {
  static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const year_month_day ymd{day};
  char buffer[16];
  // Example: 5 March gives "Mar 05". The month runs 1 to 12, hence the minus one into the table.
  std::snprintf(buffer, sizeof buffer, "%s %02u", months[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<unsigned>(ymd.day()));
  return buffer;
}

// Today and the `count - 1` days before it, newest first.
std::vector<sys_days> rolling_days(int count) {
  std::vector<sys_days> out;
  const sys_days last = today();
  // Example: count 7 yields today back to today minus 6 days. This is a rolling span, unlike the
  // Monday-based span of week().
  for (int i = 0; i < count; ++i) out.push_back(last - days{i});
  return out;
}

struct Period {
  int days;
  const char* label;
};

// Answers only when the question contains the lower-cased name of a client recorded in the period;
// unnamed entries never match. "month" is tested before "week", and a question with neither covers
// one day. Returns nullopt when no client matched, so ask_local goes on to its other rules.
std::optional<std::string> client_mention(const DaySummaryReader& read, const std::string& q) {
  const Period period = contains_any(q, {"month", "mes"})     ? Period{30, "this month"}
                        : contains_any(q, {"week", "semana"}) ? Period{7, "this week"}
                                                              : Period{1, "today"};
  ClientTotals matched;
  for (sys_days day : rolling_days(period.days)) {
    auto summary = read(date_text(day));
    if (!summary) continue;
    for (const auto& entry : summary->by_client) {
      if (entry.client_name.empty()) continue;
      // q is already lower-cased by ask_local, so only the name needs lowering.
      if (q.find(to_lower_utf8(entry.client_name)) == std::string::npos) continue;
      add_to(matched, entry.client_name, entry.seconds);
    }
  }
  if (matched.empty()) return std::nullopt;
  std::string answer;
  for (const auto& [name, seconds] : matched) {
    if (!answer.empty()) answer += "\n";
    answer += "You've spent " + assistant_duration(seconds) + " on " + name + " " + period.label + ".";
  }
  return answer;
}

std::string ranking(const DaySummaryReader& read, const std::string& q) {
  // Here "week" is tested before "month", the reverse of client_mention.
  const int period = contains_any(q, {"week", "semana"}) ? 7 : contains_any(q, {"month", "mes"}) ? 30 : 1;
  ClientTotals totals;
  for (sys_days day : rolling_days(period)) {
    auto summary = read(date_text(day));
    if (!summary) continue;
    add_clients(totals, *summary);
  }
  // Empty only when every read failed, or every day read had no client entries and a total of
  // zero.
  if (totals.empty()) return "No activity recorded in the selected period.";
  sort_most_first(totals);
  std::string answer = "Here's where you're spending the most time:\n\n";
  // Only the five largest totals are listed, numbered from 1.
  for (std::size_t i = 0; i < totals.size() && i < 5; ++i) {
    answer += "  " + std::to_string(i + 1) + ". " + totals[i].first + " - " + assistant_duration(totals[i].second) +
              "\n";
  }
  return answer;
}

std::string productivity(const DaySummaryReader& read) {
  auto summary = read(date_text(today()));
  if (!summary) return "Sorry, I couldn't calculate your productivity right now.";
  if (summary->total_seconds == 0)
    return "No activity recorded today yet. Start working and I'll track your productivity!";
  const int share = productive_share(summary->productive_seconds, summary->total_seconds);
  // A share of 39 reads as distracted; 40 to 59 as room for improvement; 60 to 79 as solid; 80 or
  // more as excellent.
  const char* verdict = share < 40   ? "Looks like you might be distracted today"
                        : share < 60 ? "Not bad, but there's room for improvement"
                        : share < 80 ? "Good job! Solid productivity"
                                     : "Excellent! You're on fire today";
  return "Your productivity today is " + std::to_string(share) + "%.\n\n" + verdict + ".\n\n" +
         "Productive time: " + assistant_duration(summary->productive_seconds) + "\n" +
         "Meetings: " + assistant_duration(summary->meeting_seconds) + "\n" +
         "Idle time: " + assistant_duration(summary->idle_seconds);
}

std::string week(const DaySummaryReader& read) {
  const sys_days last = today();
  const std::chrono::weekday weekday{last};
  // c_encoding() counts Sunday as 0, so (c + 6) % 7 is the number of days since Monday. A
  // Wednesday (3) goes back 2 days; a Sunday (0) goes back 6.
  const sys_days monday = last - days{(weekday.c_encoding() + 6) % 7};
  std::int64_t total = 0;
  std::int64_t productive = 0;
  std::int64_t meetings = 0;
  ClientTotals clients;
  for (sys_days day = monday; day <= last; day += days{1}) {
    auto summary = read(date_text(day));
    if (!summary) continue;
    total += summary->total_seconds;
    productive += summary->productive_seconds;
    meetings += summary->meeting_seconds;
    add_clients(clients, *summary);
  }
  // The total is also zero when every read failed, so an unreadable week reads as an empty one.
  if (total == 0) return "No activity recorded this week yet.";
  std::string answer = "Here's your week so far (" + short_date_text(monday) + " - " + short_date_text(last) +
                       "):\n\n" + "Total time: " + assistant_duration(total) + "\n" +
                       "Productive: " + assistant_duration(productive) + " (" +
                       std::to_string(productive_share(productive, total)) + "%)\n" +
                       "Meetings: " + assistant_duration(meetings) + "\n";
  if (!clients.empty()) {
    sort_most_first(clients);
    answer += "\nTime by client:\n";
    for (const auto& [label, seconds] : clients) answer += "  - " + label + ": " + assistant_duration(seconds) + "\n";
  }
  return answer;
}

}  // namespace

// A failed read and a day with zero total give different fixed texts. Clients go through
// add_clients, so their lines add up to the total. Categories are listed as the summary holds
// them, unsorted.
std::string summarize_date(const DaySummaryReader& read, const std::string& date, const std::string& label) {
  auto summary = read(date);
  if (!summary) return "Sorry, I couldn't retrieve data for " + label + ".";
  if (summary->total_seconds == 0) return "No activity recorded for " + label + ".";
  std::string answer = "Here's your summary for " + label + ":\n\n" +
                       "Total time: " + assistant_duration(summary->total_seconds) + "\n" +
                       "Productive: " + assistant_duration(summary->productive_seconds) + " (" +
                       std::to_string(productive_share(summary->productive_seconds, summary->total_seconds)) + "%)\n" +
                       "Meetings: " + assistant_duration(summary->meeting_seconds) + "\n" +
                       "Idle: " + assistant_duration(summary->idle_seconds) + "\n";
  ClientTotals clients;
  add_clients(clients, *summary);
  sort_most_first(clients);
  if (!clients.empty()) {
    answer += "\nTime by client:\n";
    for (const auto& [label, seconds] : clients) answer += "  - " + label + ": " + assistant_duration(seconds) + "\n";
  }
  if (!summary->by_category.empty()) {
    answer += "\nTime by category:\n";
    for (const auto& entry : summary->by_category) {
      answer += "  - " + entry.category + ": " + assistant_duration(entry.seconds) + "\n";
    }
  }
  return answer;
}

// The rules are tried in a fixed order: client name, ranking words, productivity words, week
// words, today words, yesterday words, and today as the default. Example: "top clients this week"
// hits the ranking rule first and gives a seven-day ranking. "productive yesterday" gives today's
// productivity.
std::string ask_local(const DaySummaryReader& read, const std::string& question) {
  const std::string q = to_lower_utf8(question);
  if (auto answer = client_mention(read, q)) return *answer;
  if (contains_any(q, {"most time", "más tiempo", "top", "ranking", "spending"})) return ranking(read, q);
  if (contains_any(q, {"productive", "productivo", "productivity", "productividad"})) return productivity(read);
  if (contains_any(q, {"this week", "esta semana", "week", "semana"})) return week(read);
  if (contains_any(q, {"today", "hoy", "right now", "ahora"})) return summarize_date(read, date_text(today()), "today");
  if (contains_any(q, {"yesterday", "ayer"})) {
    // Yesterday is the local date 24 hours before the clock's now, not today() minus one day.
    return summarize_date(read, local_date_text(app_clock().now() - std::chrono::hours(24)), "yesterday");
  }
  return summarize_date(read, date_text(today()), "today");
}

}  // namespace orbanel
