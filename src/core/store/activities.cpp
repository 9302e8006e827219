#include <cmath>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/records/activity_limits.h"
#include "core/store/day_range.h"
#include "core/store/store_internal.h"

namespace orbanel {

namespace {

using sqlite::Statement;

// `before`, the activity columns, then `after`, appended into one text: GCC 12 at -O2 and above
// wrongly sees the same text built with operator+ from a short std::string write out of bounds
// (-Warray-bounds).
std::string with_activity_columns(std::string_view before, std::string_view after) {
  std::string sql(before);
  sql.append(ACTIVITY_COLUMNS).append(after);
  return sql;
}

Result<std::vector<Activity>> read_activities(Statement& stmt) {
  std::vector<Activity> out;
  auto r = sqlite::for_each_row(stmt, [&](const Statement& row) { out.push_back(read_activity(row)); });
  if (!r) return std::unexpected(r.error());
  return out;
}

// Equal in every field the server receives. A NaN confidence equals itself here, or a row
// holding one could never be marked.
bool same_content(Activity stored, Activity sent) {
  stored.synced = sent.synced = false;
  stored.server_refusal = sent.server_refusal = std::nullopt;
  if (std::isnan(stored.confidence_score) && std::isnan(sent.confidence_score)) {
    stored.confidence_score = sent.confidence_score = 0.0;
  }
  return stored == sent;
}

}  // namespace

Activity read_activity(const Statement& row) {
  Activity a;
  a.id = row.text(0);
  a.timestamp_start = parse_instant_or_epoch(row.text_view(1));
  a.timestamp_end = parse_instant_or_epoch(row.text_view(2));
  a.duration_seconds = row.int64(3);
  a.app_name = row.text(4);
  a.window_title = row.text(5);
  a.url = row.optional_text(6);
  a.client_id = row.optional_text(7);
  a.project_id = row.optional_text(8);
  a.category = row.optional_text(9);
  a.confidence_score = row.real(10);
  a.is_idle = row.int64(11) != 0;
  a.is_meeting = row.int64(12) != 0;
  a.synced = row.int64(13) != 0;
  a.manually_corrected = row.int64(14) != 0;
  a.custom_label = row.optional_text(15);
  a.server_refusal = row.optional_text(16);
  return a;
}

Result<void> Store::insert_activity(const Activity& a) {
  return impl_->with_connection([&](sqlite3* db) -> Result<void> {
    auto stmt = Statement::prepare(db, with_activity_columns("INSERT OR REPLACE INTO activities (",
                                                             ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                                                             "?12, ?13, ?14, ?15, ?16, ?17)"));
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, a.id).bind(2, to_stored(a.timestamp_start)).bind(3, to_stored(a.timestamp_end));
    stmt->bind(4, a.duration_seconds).bind(5, a.app_name).bind(6, a.window_title).bind(7, a.url);
    stmt->bind(8, a.client_id).bind(9, a.project_id).bind(10, a.category).bind(11, a.confidence_score);
    stmt->bind(12, a.is_idle).bind(13, a.is_meeting).bind(14, a.synced).bind(15, a.manually_corrected);
    stmt->bind(16, a.custom_label).bind(17, a.server_refusal);
    return stmt->run();
  });
}

Result<bool> Store::try_extend_last_activity(const std::string& app, const std::string& title, bool is_idle,
                                             bool is_meeting, Instant start, Instant end, std::int64_t duration) {
  return impl_->with_connection([&](sqlite3* db) -> Result<bool> {
    auto last = Statement::prepare(db,
                                   "SELECT id, app_name, window_title, timestamp_end, is_idle, is_meeting, "
                                   "manually_corrected, duration_seconds FROM activities ORDER BY timestamp_end DESC "
                                   "LIMIT 1");
    if (!last) return std::unexpected(last.error());
    auto row = last->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return false;
    if (last->int64(6) != 0 || last->text(1) != app || last->text(2) != title || (last->int64(4) != 0) != is_idle)
      return false;
    const auto stored_end = parse_rfc3339(last->text(3));
    if (!stored_end) return false;
    const auto gap = std::chrono::duration_cast<std::chrono::seconds>(start - stored_end->utc).count();
    if (gap > 2 || gap < -2) return false;
    // A row never grows past the block limit: the next piece starts a row of its own, so no
    // stored row is one the server would refuse as longer than any block can be.
    if (last->int64(7) > MAX_BLOCK_SECONDS - duration) return false;
    const std::string id = last->text(0);
    const bool meeting = last->int64(5) != 0 || is_meeting;

    auto update = Statement::prepare(
        db,
        "UPDATE activities SET timestamp_end = ?1, duration_seconds = "
        "duration_seconds + ?2, is_meeting = ?3, synced = 0, server_refusal = NULL WHERE id = ?4");
    if (!update) return std::unexpected(update.error());
    update->bind(1, to_stored(end)).bind(2, duration).bind(3, meeting).bind(4, id);
    if (auto r = update->run(); !r) return std::unexpected(r.error());
    return true;
  });
}

Result<void> Store::update_activity_label(const std::string& id, const std::string& label) {
  return run_edit(*impl_,
                  "UPDATE activities SET custom_label = ?1, manually_corrected = 1, synced = 0, server_refusal = NULL "
                  "WHERE id = ?2",
                  label, id);
}

namespace {

// The time two spans share, zero when they do not meet.
std::chrono::nanoseconds shared_time(Instant a_start, Instant a_end, Instant b_start, Instant b_end) {
  const auto shared = std::min(a_end, b_end) - std::max(a_start, b_start);
  return std::max(shared, std::chrono::nanoseconds::zero());
}

// The first stored block of another row, earliest first, with which [start, end) would share
// more time than the row's stored span `was` already does. Rows the monitor wrote may already
// share a few seconds (a piece starting just before the previous one ended) or the minutes
// before idle time was noticed; an edit may keep or shrink that, never add to it.
// A stored instant is compared as the instant it names, whatever form an older build wrote it
// in; the texts only narrow the search: any RFC 3339 text of an instant carries a date at most a
// day from the instant's UTC date, so a block that ends after `start` ends on or after the day
// before it, and one that starts before `end` starts before the second day after it.
Result<std::optional<std::pair<Instant, Instant>>> first_overlap(sqlite3* db, const std::string& id, Instant start,
                                                                 Instant end, std::pair<Instant, Instant> was) {
  std::optional<std::pair<Instant, Instant>> found;
  if (end <= start) return found;  // an empty block shares no time
  using namespace std::chrono;
  auto stmt = Statement::prepare(db,
                                 "SELECT timestamp_start, timestamp_end FROM activities WHERE timestamp_end >= ?1 "
                                 "AND timestamp_start < ?2 AND id <> ?3");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, date_text(floor<days>(start) - days{1})).bind(2, date_text(floor<days>(end) + days{2})).bind(3, id);
  auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) {
    const auto other_start = parse_rfc3339(row.text_view(0));
    const auto other_end = parse_rfc3339(row.text_view(1));
    if (!other_start || !other_end) return;  // in no day, so it counts nowhere
    const auto now_shared = shared_time(start, end, other_start->utc, other_end->utc);
    if (now_shared == nanoseconds::zero()) return;
    if (now_shared <= shared_time(was.first, was.second, other_start->utc, other_end->utc)) return;
    if (!found || other_start->utc < found->first) found = std::pair{other_start->utc, other_end->utc};
  });
  if (!r) return std::unexpected(r.error());
  return found;
}

}  // namespace

Result<void> Store::update_activity_times(const std::string& id, const std::string& start, const std::string& end,
                                          std::int64_t duration) {
  // A text date() cannot read would hide the row from every day, and one in another offset
  // would sort apart from its neighbours: the instants are stored in the store's own form.
  const auto from = parse_rfc3339(start);
  if (!from) return std::unexpected("start is not an RFC 3339 instant");
  const auto to = parse_rfc3339(end);
  if (!to) return std::unexpected("end is not an RFC 3339 instant");
  if (to->utc < from->utc) return std::unexpected(std::string("end is before the start"));
  // The time after the present is the monitor's still to store: an edit reaching into it would
  // count those minutes twice once they are stored.
  if (to->utc > app_clock().now()) return std::unexpected(std::string("activity cannot end in the future"));
  if (duration < 0 || duration > MAX_COUNTED_SECONDS) {
    return std::unexpected("duration must be from 0 to " + std::to_string(MAX_COUNTED_SECONDS) + " seconds");
  }
  // A merged block's duration is the sum of its pieces, which may differ from its span by the
  // few seconds between them; more than that would count time outside the block, or hide some.
  const auto spanned = std::chrono::duration_cast<std::chrono::seconds>(to->utc - from->utc).count();
  if (duration > spanned + SPAN_TOLERANCE_SECONDS || duration < spanned - SPAN_TOLERANCE_SECONDS) {
    return std::unexpected(std::string("duration disagrees with the start and end by more than a minute"));
  }
  // What the agency would refuse of the corrected block (a day's length at most), refused here
  // while the member still has the editor open.
  Activity edited;
  edited.timestamp_start = from->utc;
  edited.timestamp_end = to->utc;
  edited.duration_seconds = duration;
  edited.manually_corrected = true;
  if (auto why = impossible_figures(edited)) return std::unexpected(std::move(*why));
  return impl_->with_connection([&](sqlite3* db) -> Result<void> {
    auto current = Statement::prepare(db, "SELECT timestamp_start, timestamp_end FROM activities WHERE id = ?1");
    if (!current) return std::unexpected(current.error());
    current->bind(1, id);
    auto row = current->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};  // no such row: nothing to change, nothing to refuse
    // An unreadable stored span shares no time with anything.
    const auto was_start = parse_rfc3339(current->text_view(0));
    const auto was_end = parse_rfc3339(current->text_view(1));
    const std::pair<Instant, Instant> was = was_start && was_end ? std::pair{was_start->utc, was_end->utc}
                                                                 : std::pair{Instant{}, Instant{}};
    // Time counted twice would inflate every total; an idle block is time too (the wall clock
    // of a day is worked, idle or untracked, never two of them).
    auto other = first_overlap(db, id, from->utc, to->utc, was);
    if (!other) return std::unexpected(other.error());
    if (*other) {
      return std::unexpected("activity overlaps another one (" + local_date_time_text((*other)->first, "%H:%M") +
                             "\u2013" + local_date_time_text((*other)->second, "%H:%M") + ")");
    }
    auto update = Statement::prepare(
        db,
        "UPDATE activities SET timestamp_start = ?1, timestamp_end = ?2, duration_seconds = "
        "?3, manually_corrected = 1, synced = 0, server_refusal = NULL WHERE id = ?4");
    if (!update) return std::unexpected(update.error());
    update->bind(1, to_stored(from->utc)).bind(2, to_stored(to->utc)).bind(3, duration).bind(4, id);
    return update->run();
  });
}

Result<void> Store::update_activity_client(const std::string& id, const std::optional<std::string>& client_id) {
  return impl_->with_connection([&](sqlite3* db) -> Result<void> {
    // A row pointing at no client would count under a nameless client in every summary; a row
    // without a client counts under none.
    if (client_id) {
      auto known = Statement::prepare(db, "SELECT 1 FROM clients WHERE id = ?1");
      if (!known) return std::unexpected(known.error());
      known->bind(1, *client_id);
      auto found = known->step();
      if (!found) return std::unexpected(found.error());
      if (!*found) return std::unexpected("no client with id " + Json(*client_id).dump());
    }
    auto update = Statement::prepare(db,
                                     "UPDATE activities SET client_id = ?1, manually_corrected = 1, synced = 0, "
                                     "server_refusal = NULL WHERE id = ?2");
    if (!update) return std::unexpected(update.error());
    update->bind(1, client_id).bind(2, id);
    return update->run();
  });
}

Result<std::vector<Activity>> Store::get_unsynced(std::int64_t limit) {
  return impl_->with_connection([&](sqlite3* db) -> Result<std::vector<Activity>> {
    auto stmt = Statement::prepare(db, with_activity_columns("SELECT ",
                                                             " FROM activities WHERE synced = 0 ORDER BY "
                                                             "timestamp_start ASC LIMIT ?1"));
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, limit);
    return read_activities(*stmt);
  });
}

Result<void> Store::mark_synced(const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  // SQLite takes at most 32766 parameters; chunks of 500 stay far below on every build.
  constexpr size_t CHUNK = 500;
  return impl_->with_connection([&](sqlite3* db) -> Result<void> {
    for (size_t first = 0; first < ids.size(); first += CHUNK) {
      const size_t n = std::min(CHUNK, ids.size() - first);
      auto stmt = Statement::prepare(db,
                                     "UPDATE activities SET synced = 1 WHERE id IN (" + sqlite::placeholders(n) + ")");
      if (!stmt) return std::unexpected(stmt.error());
      for (size_t i = 0; i < n; ++i) stmt->bind(static_cast<int>(i + 1), ids[first + i]);
      if (auto r = stmt->run(); !r) return r;
    }
    return {};
  });
}

Result<std::size_t> Store::mark_synced_unchanged(const std::vector<Activity>& sent,
                                                 const std::vector<RejectedActivity>& refused) {
  if (sent.empty()) return std::size_t{0};
  constexpr size_t CHUNK = 500;
  // The server's last word on an id counts, should it name one twice.
  const auto refusal_of = [&](const std::string& id) -> const std::string* {
    for (auto it = refused.rbegin(); it != refused.rend(); ++it)
      if (it->id == id) return &it->reason;
    return nullptr;
  };
  return impl_->with_connection([&](sqlite3* db) -> Result<std::size_t> {
    auto keep_refusal = Statement::prepare(db, "UPDATE activities SET synced = 1, server_refusal = ?1 WHERE id = ?2");
    if (!keep_refusal) return std::unexpected(keep_refusal.error());
    std::size_t marked = 0;
    for (size_t first = 0; first < sent.size(); first += CHUNK) {
      const size_t n = std::min(CHUNK, sent.size() - first);
      auto select = Statement::prepare(
          db, with_activity_columns("SELECT ", " FROM activities WHERE id IN (") + sqlite::placeholders(n) + ")");
      if (!select) return std::unexpected(select.error());
      for (size_t i = 0; i < n; ++i) select->bind(static_cast<int>(i + 1), sent[first + i].id);
      auto stored = read_activities(*select);
      if (!stored) return std::unexpected(stored.error());

      std::vector<const std::string*> unchanged;
      for (const Activity& row : *stored) {
        for (size_t i = first; i < first + n; ++i) {
          if (sent[i].id != row.id || !same_content(row, sent[i])) continue;
          // A refused block is not sent again as it is; its reason stays for the member to see
          // until a correction clears it.
          if (const std::string* reason = refusal_of(row.id)) {
            keep_refusal->reset();
            keep_refusal->bind(1, *reason).bind(2, row.id);
            if (auto r = keep_refusal->run(); !r) return std::unexpected(r.error());
            ++marked;
          } else {
            unchanged.push_back(&row.id);
          }
          break;
        }
      }
      if (unchanged.empty()) continue;

      auto update = Statement::prepare(db, "UPDATE activities SET synced = 1, server_refusal = NULL WHERE id IN (" +
                                               sqlite::placeholders(unchanged.size()) + ")");
      if (!update) return std::unexpected(update.error());
      for (size_t i = 0; i < unchanged.size(); ++i) update->bind(static_cast<int>(i + 1), *unchanged[i]);
      if (auto r = update->run(); !r) return std::unexpected(r.error());
      marked += unchanged.size();
    }
    return marked;
  });
}

Result<std::vector<Activity>> Store::get_activities(const std::string& date, std::optional<std::int64_t> limit) {
  const auto civil = parse_date_text(date);
  return impl_->with_connection([&](sqlite3* db) -> Result<std::vector<Activity>> {
    // date() only ever yields well-formed dates, so any other text matches no row.
    if (!civil) return std::vector<Activity>{};
    auto stmt = Statement::prepare(db, with_activity_columns("SELECT ", " FROM activities WHERE ") +
                                           start_range_sql("timestamp_start", 2) +
                                           " AND date(timestamp_start, 'localtime') = ?1 ORDER BY timestamp_start ASC" +
                                           (limit ? " LIMIT ?8" : ""));
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, date);
    if (limit) stmt->bind(8, *limit);  // after the range's ?2 to ?7
    bind_start_range(*stmt, start_text_bounds(*civil, 1), 2);
    return read_activities(*stmt);
  });
}

Result<std::int64_t> Store::count_unsynced() {
  return impl_->with_connection([](sqlite3* db) -> Result<std::int64_t> {
    auto stmt = sqlite::Statement::prepare(db, "SELECT count(*) FROM activities WHERE synced = 0");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    return stmt->int64(0);
  });
}

}  // namespace orbanel
