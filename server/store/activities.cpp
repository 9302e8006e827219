// Members' activities, the per-day sums kept beside them, and each member's latest block.
#include <algorithm>
#include <set>

#include "day_sums.h"
#include "sql_store.h"

namespace orbanel::server::store {
namespace {

// Rows per statement: few statements for a large batch, and far fewer parameters than either
// database takes in one (SQLite 32766, PostgreSQL 65535).
constexpr std::size_t ROWS_PER_STATEMENT = 500;

// Listed in the order read_sum reads them by index, so a change to one must be made to the other.
constexpr const char* SUM_COLUMNS =
    "member_id, has_client, client_id, has_category, category, is_idle, is_meeting, seconds, day";

// A false has_client or has_category flag yields nullopt whatever text the column holds, because
// change_sums stores an absent value as the flag false with an empty string.
BlockSum read_sum(const Row& row) {
  return BlockSum{row.text(0),
                  row.flag(1) ? row.optional_text(2) : std::nullopt,
                  row.flag(3) ? row.optional_text(4) : std::nullopt,
                  row.flag(5),
                  row.flag(6),
                  row.int64(7),
                  row.text(8)};
}

// "(?1, ?2, ...), (...)": `rows` groups of `columns` numbered parameters.
std::string value_rows(std::size_t rows, std::size_t columns) {
  // Numbering runs on across rows to match the flat values vector: value_rows(2, 3) gives "(?1,
  // ?2, ?3), (?4, ?5, ?6)".
  std::string sql;
  std::size_t n = 1;
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "(" : ", (";
    for (std::size_t col = 0; col < columns; ++col) sql += (col == 0 ? "?" : ", ?") + std::to_string(n++);
    sql += ")";
  }
  return sql;
}

// "?2, ?3, ...": `count` numbered parameters from `first`, for an IN list.
std::string numbered(std::size_t first, std::size_t count) {
  std::string sql;
  // numbered(2, 3) gives "?2, ?3, ?4"; callers start at 2 because ?1 is the member id.
  for (std::size_t i = 0; i < count; ++i) sql += (i == 0 ? "?" : ", ?") + std::to_string(first + i);
  return sql;
}

constexpr const char* UPSERT_ACTIVITIES =
    "INSERT INTO activities (member_id, id, start_ns, end_ns, duration_seconds, app_name, window_title, url, "
    "client_id, project_id, category, confidence_score, is_idle, is_meeting, manually_corrected, custom_label, "
    "received_ns, local_day) VALUES ";
// Must equal both the columns named in UPSERT_ACTIVITIES and the values write_versions appends per
// row, or every later parameter shifts.
constexpr std::size_t ACTIVITY_COLUMNS = 18;
// Every column outside the (member_id, id) key takes the incoming value, so a resent id replaces
// the stored block.
constexpr const char* UPSERT_ACTIVITIES_END =
    " ON CONFLICT (member_id, id) DO UPDATE SET start_ns = excluded.start_ns, end_ns = excluded.end_ns, "
    "duration_seconds = excluded.duration_seconds, app_name = excluded.app_name, "
    "window_title = excluded.window_title, url = excluded.url, client_id = excluded.client_id, "
    "project_id = excluded.project_id, category = excluded.category, "
    "confidence_score = excluded.confidence_score, is_idle = excluded.is_idle, "
    "is_meeting = excluded.is_meeting, manually_corrected = excluded.manually_corrected, "
    "custom_label = excluded.custom_label, received_ns = excluded.received_ns, local_day = excluded.local_day";

constexpr const char* ADD_TO_SUMS =
    "INSERT INTO day_sums (member_id, day, has_client, client_id, has_category, category, is_idle, is_meeting, "
    "seconds, blocks) VALUES ";
// Counts all ten inserted columns, seconds and blocks included, since that is how many values each
// row binds.
constexpr std::size_t SUM_KEY_COLUMNS = 10;
// Sends deltas: a new key stores the change as given, an existing one adds it, so negative changes
// subtract a replaced block.
constexpr const char* ADD_TO_SUMS_END =
    " ON CONFLICT (member_id, day, has_client, client_id, has_category, category, is_idle, is_meeting) "
    "DO UPDATE SET seconds = day_sums.seconds + excluded.seconds, blocks = day_sums.blocks + excluded.blocks";

// Calls `chunk(first, count)` for the batch of `size` in runs of ROWS_PER_STATEMENT.
template <class Chunk>
Result<void> in_chunks(std::size_t size, Chunk&& chunk) {
  // A batch of 1200 runs chunk(0, 500), chunk(500, 500) and chunk(1000, 200); the first failure is
  // returned and later chunks are not run.
  for (std::size_t first = 0; first < size; first += ROWS_PER_STATEMENT) {
    if (auto r = chunk(first, std::min(ROWS_PER_STATEMENT, size - first)); !r) return r;
  }
  return {};
}

// `head` VALUES (...), (...) `tail` for `rows` rows of `columns` values each, which
// `add_row(values, k)` appends for the row k.
template <class AddRow>
Result<void> insert_rows(Db& db, const char* head, const char* tail, std::size_t columns, std::size_t rows,
                         AddRow&& add_row) {
  // Each chunk builds its own statement for its count, so the last, shorter chunk gets fewer value
  // groups; add_row must append exactly `columns` values per row.
  return in_chunks(rows, [&](std::size_t first, std::size_t count) {
    std::vector<Value> values;
    values.reserve(count * columns);
    for (std::size_t k = first; k < first + count; ++k) add_row(values, k);
    return db.exec(head + value_rows(count, columns) + tail, values);
  });
}

// The batch's last-started block becomes the member's latest when it starts after the one the
// member has. The statement writes the member's row whatever it finds, so that it also holds
// the row until the transaction ends: two uploads of one member (overlapping passes send the
// same ids) then run one after the other, and the versions the second reads are the ones it
// replaces.
Result<void> hold_member_and_note_latest(Db& db, const std::string& member_id, const Activity& newest) {
  // ?2 and ?3 are the new block's start and id; a tied start falls back to comparing ids, and an
  // equal id counts as newer, so resending the latest block rewrites its app and title.
  constexpr const char* NEWER =
      "(latest_start_ns IS NULL OR latest_start_ns < ?2 OR (latest_start_ns = ?2 AND latest_id <= ?3))";
  const std::string when = std::string("CASE WHEN ") + NEWER + " THEN ";
  // In SQL every SET expression sees the row's values from before the update, so all four CASEs
  // test the same old latest_start_ns and switch together.
  return db.exec("UPDATE members SET latest_start_ns = " + when + "?2 ELSE latest_start_ns END, latest_id = " + when +
                     "?3 ELSE latest_id END, latest_app = " + when + "?4 ELSE latest_app END, latest_title = " + when +
                     "?5 ELSE latest_title END WHERE id = ?1",
                 {member_id, newest.timestamp_start, newest.id, newest.app_name, newest.window_title});
}

// The stored versions of the batch's ids, about to be replaced.
Result<std::vector<StoredBlock>> replaced_versions(Db& db, const std::string& member_id,
                                                   const std::vector<const Activity*>& rows) {
  // Ids not yet stored return no row, so only blocks that already existed appear here.
  std::vector<StoredBlock> replaced;
  auto done = in_chunks(rows.size(), [&](std::size_t first, std::size_t count) {
    std::vector<Value> params{member_id};
    for (std::size_t k = first; k < first + count; ++k) params.emplace_back(rows[k]->id);
    return db.each(
        "SELECT id, local_day, client_id, category, is_idle, is_meeting, duration_seconds FROM activities "
        "WHERE member_id = ?1 AND id IN (" +
            numbered(2, count) + ")",
        params, [&](const Row& row) {
          replaced.push_back(StoredBlock{row.text(0), row.text(1), row.optional_text(2), row.optional_text(3),
                                         row.flag(4), row.flag(5), row.int64(6)});
        });
  });
  // in_chunks reports only success or failure, so its error is rewrapped for the vector result.
  if (!done) return std::unexpected(done.error());
  return replaced;
}

// Every row gets the same received instant, and its local_day comes from block_day; the value
// order follows UPSERT_ACTIVITIES.
Result<void> write_versions(Db& db, const std::string& member_id, const std::vector<const Activity*>& rows,
                            Instant received) {
  return insert_rows(db, UPSERT_ACTIVITIES, UPSERT_ACTIVITIES_END, ACTIVITY_COLUMNS, rows.size(),
                     [&](std::vector<Value>& values, std::size_t k) {
                       const Activity& a = *rows[k];
                       values.insert(
                           values.end(),
                           {member_id, a.id, a.timestamp_start, a.timestamp_end, a.duration_seconds, a.app_name,
                            a.window_title, a.url, a.client_id, a.project_id, a.category, a.confidence_score, a.is_idle,
                            a.is_meeting, a.manually_corrected, a.custom_label, received, block_day(a)});
                     });
}

Result<void> change_sums(Db& db, const std::string& member_id, const std::map<SumKey, SumChange>& changes) {
  // Copied to a vector so insert_rows can reach a change by index k.
  const std::vector<std::pair<SumKey, SumChange>> list(changes.begin(), changes.end());
  auto added = insert_rows(
      db, ADD_TO_SUMS, ADD_TO_SUMS_END, SUM_KEY_COLUMNS, list.size(), [&](std::vector<Value>& values, std::size_t k) {
        const auto& [key, change] = list[k];
        // Unique constraints treat NULLs as distinct, so a NULL client_id or category would never
        // meet its earlier row in the conflict target; an absent value is sent as the flag false
        // plus an empty string.
        values.insert(values.end(), {member_id, key.day, key.client_id.has_value(), key.client_id.value_or(""),
                                     key.category.has_value(), key.category.value_or(""), key.is_idle, key.is_meeting,
                                     change.seconds, change.blocks});
      });
  if (!added) return added;
  // A sum whose last block moved elsewhere is gone, as the day's own rows would be.
  std::set<std::string> days;
  // Only a key that lost blocks can have reached zero, so only its days are checked: a block moved
  // from one day to another gives the first day's key blocks -1, and if that leaves 0 its row is
  // deleted here.
  for (const auto& [key, change] : list) {
    if (change.blocks < 0) days.insert(key.day);
  }
  if (days.empty()) return {};
  std::vector<Value> values{member_id};
  values.insert(values.end(), days.begin(), days.end());
  return db.exec(
      "DELETE FROM day_sums WHERE member_id = ?1 AND blocks = 0 AND day IN (" + numbered(2, days.size()) + ")", values);
}

}  // namespace

Result<void> SqlStore::upsert_activities(const std::string& member_id, const std::vector<Activity>& batch,
                                         Instant received) {
  // An empty batch returns before any write is opened.
  if (batch.empty()) return {};
  // One statement may not touch a row twice: an id repeated within the batch keeps its last
  // version, as it would when stored one after the other.
  const std::vector<Activity> stored = stored_forms(batch);
  // An id seen twice is kept once, as its last version, because one INSERT ... ON CONFLICT may not
  // update the same row twice.
  const auto rows = last_versions(stored);
  return write([&](Db& db) -> Result<void> {
    // Takes the member's row lock first, so the read of replaced versions and the sum changes
    // happen with no other upload of this member in between. The old versions must be read before
    // write_versions overwrites them, since sum_changes compares them with the new rows to move
    // seconds and blocks between day keys.
    if (auto r = hold_member_and_note_latest(db, member_id, *latest_of(rows)); !r) return r;
    auto replaced = replaced_versions(db, member_id, rows);
    if (!replaced) return std::unexpected(replaced.error());
    if (auto r = write_versions(db, member_id, rows, received); !r) return r;
    // Returns any failure from the earlier steps before sums change.
    return change_sums(db, member_id, sum_changes(rows, *replaced));
  });
}

Result<std::vector<BlockSum>> SqlStore::block_sums(const std::optional<std::string>& member_id,
                                                   const std::string& day) {
  return read([&](Db& db) {
    // Without a member id the day's sums for all members are returned; ?2 is bound only when one
    // is given.
    const std::string sql = std::string("SELECT ") + SUM_COLUMNS + " FROM day_sums WHERE day = ?1";
    if (member_id) return db.all(sql + " AND member_id = ?2", {day, *member_id}, read_sum);
    return db.all(sql, {day}, read_sum);
  });
}

Result<std::vector<BlockSum>> SqlStore::block_sums_between(const std::string& from, const std::string& to,
                                                           const SumDetail& detail) {
  // range_sums_sql picks the statement for the detail, which binds from as ?1 and to as ?2.
  return read([&](Db& db) { return db.all(range_sums_sql(detail), {from, to}, read_sum); });
}

Result<std::vector<LatestBlock>> SqlStore::latest_blocks(const std::optional<std::string>& member_id) {
  return read([&](Db& db) {
    // Members whose latest_start_ns is NULL have never had a block noted by
    // hold_member_and_note_latest, so they are left out.
    const std::string sql = "SELECT id, latest_app, latest_title FROM members WHERE latest_start_ns IS NOT NULL";
    const auto read_latest = [](const Row& row) { return LatestBlock{row.text(0), row.text(1), row.text(2)}; };
    if (member_id) return db.all(sql + " AND id = ?1", {*member_id}, read_latest);
    return db.all(sql, {}, read_latest);
  });
}

Result<std::vector<Activity>> SqlStore::activities_of(const std::string& member_id) {
  return read([&](Db& db) {
    // Ordered by start and then id, so blocks with equal starts come back in a fixed order;
    // received_ns and local_day are stored but not read back.
    return db.all(
        "SELECT id, start_ns, end_ns, duration_seconds, app_name, window_title, url, client_id, project_id, "
        "category, confidence_score, is_idle, is_meeting, manually_corrected, custom_label FROM activities "
        "WHERE member_id = ?1 ORDER BY start_ns, id",
        {member_id}, [](const Row& row) {
          Activity a;
          a.id = row.text(0);
          a.timestamp_start = row.instant(1);
          a.timestamp_end = row.instant(2);
          a.duration_seconds = row.int64(3);
          a.app_name = row.text(4);
          a.window_title = row.text(5);
          a.url = row.optional_text(6);
          a.client_id = row.optional_text(7);
          a.project_id = row.optional_text(8);
          a.category = row.optional_text(9);
          a.confidence_score = row.real(10);
          a.is_idle = row.flag(11);
          a.is_meeting = row.flag(12);
          a.manually_corrected = row.flag(13);
          a.custom_label = row.optional_text(14);
          return a;
        });
  });
}

}  // namespace orbanel::server::store
