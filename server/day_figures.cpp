#include "day_figures.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace orbanel::server {
namespace {

template <class T>
void sort_most_first(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.seconds > b.seconds; });
}

ClientTime client_time(const std::string& id, const std::vector<Client>& clients) {
  const auto it = std::find_if(clients.begin(), clients.end(), [&](const Client& c) { return c.id == id; });
  if (it == clients.end()) return ClientTime{id, "", 0, DEFAULT_CLIENT_COLOR};
  return ClientTime{id, it->name, 0, it->color.empty() ? DEFAULT_CLIENT_COLOR : it->color};
}

Json member_json(const Member& m, const DailySummary& day, const LatestBlock* latest) {
  Json j;
  j["id"] = m.id;
  j["name"] = m.name;
  j["role"] = m.role;
  j["totalSeconds"] = day.total_seconds;
  j["idleSeconds"] = day.idle_seconds;
  j["productiveSeconds"] = day.productive_seconds;
  j["meetingSeconds"] = day.meeting_seconds;
  j["lastSeenAt"] = m.last_seen ? to_json_instant(*m.last_seen) : "";
  j["currentApp"] = latest ? latest->app_name : "";
  j["currentWindow"] = latest ? latest->window_title : "";
  j["byClient"] = to_json(day.by_client);
  return j;
}

}  // namespace

DailySummary summarize_day(const std::string& date, const std::vector<BlockSum>& sums,
                           const std::vector<Client>& clients) {
  DailySummary s;
  s.date = date;
  for (const BlockSum& b : sums) {
    count_block(s, b.seconds, b.is_idle, b.is_meeting);
    if (b.is_idle) continue;
    if (b.client_id) {
      auto it = std::find_if(s.by_client.begin(), s.by_client.end(),
                             [&](const ClientTime& c) { return c.client_id == *b.client_id; });
      if (it == s.by_client.end()) it = s.by_client.insert(s.by_client.end(), client_time(*b.client_id, clients));
      it->seconds += b.seconds;
    }
    const std::string category = b.category.value_or(UNKNOWN_CATEGORY);
    auto it = std::find_if(s.by_category.begin(), s.by_category.end(),
                           [&](const CategoryTime& c) { return c.category == category; });
    if (it == s.by_category.end()) it = s.by_category.insert(s.by_category.end(), CategoryTime{category, 0});
    it->seconds += b.seconds;
  }
  sort_most_first(s.by_client);
  sort_most_first(s.by_category);
  return s;
}

DaySummaryReader member_day_reader(ServerStore& store, std::string member_id, const std::vector<Client>& clients) {
  return [&store, member_id = std::move(member_id), &clients](const std::string& date) -> Result<DailySummary> {
    // Only a well-formed date names a day with sums; any other text is a day without blocks.
    if (!parse_date_text(date)) return summarize_day(date, {}, clients);
    auto sums = store.block_sums(member_id, date);
    if (!sums) return std::unexpected(sums.error());
    return summarize_day(date, *sums, clients);
  };
}

Result<Json> team_summary(ServerStore& store, const Member& caller, const std::vector<Client>& clients, Instant now) {
  const bool admin = caller.role == ROLE_ADMIN;
  std::vector<Member> shown;
  if (admin) {
    auto all = store.members();
    if (!all) return std::unexpected(all.error());
    for (Member& m : *all) {
      if (!m.revoked) shown.push_back(std::move(m));
    }
  } else {
    shown.push_back(caller);
  }
  const std::optional<std::string> only = admin ? std::nullopt : std::optional<std::string>(caller.id);

  const std::string today = local_date_text(now);
  auto sums = store.block_sums(only, today);
  if (!sums) return std::unexpected(sums.error());
  auto latest = store.latest_blocks(only);
  if (!latest) return std::unexpected(latest.error());

  std::unordered_map<std::string, std::vector<BlockSum>> sums_of;
  for (BlockSum& b : *sums) sums_of[b.member_id].push_back(std::move(b));
  std::unordered_map<std::string, const LatestBlock*> latest_of;
  for (const LatestBlock& l : *latest) latest_of[l.member_id] = &l;

  Json members = Json::array();
  for (const Member& m : shown) {
    const auto found = latest_of.find(m.id);
    members.push_back(member_json(m, summarize_day(today, sums_of[m.id], clients),
                                  found == latest_of.end() ? nullptr : found->second));
  }
  Json out;
  out["members"] = std::move(members);
  out["asRole"] = caller.role;
  return out;
}

}  // namespace orbanel::server
