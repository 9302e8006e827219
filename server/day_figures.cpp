/*
 * Builds a member's daily summary from stored block sums, and the Team view's JSON for today.
 * summarize_day folds sums into a FiguresTally and fills a DailySummary. member_day_reader wraps
 * that as a per-date reader bound to one member. team_summary reads today's sums and latest
 * blocks, groups them by member and gives one entry per shown member.
 */
#include "day_figures.h"

#include <chrono>
#include <unordered_map>

namespace orbanel::server {
namespace {

Json member_json(const Member& m, const DailySummary& day, const LatestBlock* latest) {
  Json j;
  j["id"] = m.id;
  j["name"] = m.name;
  j["role"] = m.role;
  j["totalSeconds"] = day.total_seconds;
  j["idleSeconds"] = day.idle_seconds;
  j["productiveSeconds"] = day.productive_seconds;
  j["meetingSeconds"] = day.meeting_seconds;
  // A member never seen, or one without a latest block, gets empty strings rather than null.
  j["lastSeenAt"] = m.last_seen ? to_json_instant(*m.last_seen) : "";
  j["currentApp"] = latest ? latest->app_name : "";
  j["currentWindow"] = latest ? latest->window_title : "";
  j["byClient"] = to_json(day.by_client);
  return j;
}

}  // namespace

DailySummary summarize_day(const std::string& date, const std::vector<BlockSum>& sums,
                           const std::vector<Client>& clients) {
  // The sums hold counted seconds already (see sum_changes), added up as the app adds its blocks.
  FiguresTally tally;
  for (const BlockSum& b : sums) tally.add_counted(b.seconds, b.is_idle, b.is_meeting, b.client_id, b.category);
  DailySummary s;
  s.date = date;
  tally.fill(s, clients);
  return s;
}

DaySummaryReader member_day_reader(ServerStore& store, std::string member_id, const std::vector<Client>& clients) {
  // The reader keeps references to `store` and `clients`, so both must outlive it; the member id
  // is moved into it.
  return [&store, member_id = std::move(member_id), &clients](const std::string& date) -> Result<DailySummary> {
    // Only a well-formed date names a day with sums; any other text is a day without blocks.
    if (!parse_date_text(date)) return summarize_day(date, {}, clients);
    auto sums = store.block_sums(member_id, date);
    // A store error is passed on unchanged.
    if (!sums) return std::unexpected(sums.error());
    return summarize_day(date, *sums, clients);
  };
}

Result<Json> team_summary(ServerStore& store, const Member& caller, const std::vector<Client>& clients, Instant now) {
  // An administrator sees every non-revoked member and anyone else only themself; `only` then
  // limits both store reads to the caller's id.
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

  // Today is the local date of `now`, so the day's boundary follows local time.
  const std::string today = local_date_text(now);
  auto sums = store.block_sums(only, today);
  if (!sums) return std::unexpected(sums.error());
  auto latest = store.latest_blocks(only);
  if (!latest) return std::unexpected(latest.error());

  std::unordered_map<std::string, std::vector<BlockSum>> sums_of;
  // Sums move into per-member buckets; indexing by m.id below makes an empty bucket for a member
  // without sums, who then shows zero seconds.
  for (BlockSum& b : *sums) sums_of[b.member_id].push_back(std::move(b));
  std::unordered_map<std::string, const LatestBlock*> latest_of;
  // These pointers point into *latest, which lives until the function returns.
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
