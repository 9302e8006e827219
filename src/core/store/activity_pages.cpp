#include "core/store/store_internal.h"

namespace orbanel {

using sqlite::Statement;

// The rows are walked on their stored start text, which the start index orders: a page costs a
// seek and `limit` rows however far into a large store it lies.
Result<ActivityPage> Store::get_activity_page(const std::optional<ActivityCursor>& after, std::int64_t limit) {
  return impl_->with_connection([&](sqlite3* db) -> Result<ActivityPage> {
    const std::string sql = std::string("SELECT ") + ACTIVITY_COLUMNS +
                            " FROM activities WHERE ?1 IS NULL OR (timestamp_start, id) > (?1, ?2) "
                            "ORDER BY timestamp_start, id LIMIT ?3";
    auto stmt = Statement::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, after ? std::optional<std::string>(after->start) : std::nullopt);
    stmt->bind(2, after ? after->id : std::string());
    stmt->bind(3, limit);
    ActivityPage page;
    ActivityCursor last;
    auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) {
      page.activities.push_back(read_activity(row));
      // The start as stored (the second column), so the next page resumes exactly after it.
      last = ActivityCursor{row.text(1), page.activities.back().id};
    });
    if (!r) return std::unexpected(r.error());
    if (std::int64_t(page.activities.size()) == limit) page.next = std::move(last);
    return page;
  });
}

Result<std::int64_t> Store::count_activities() {
  return impl_->with_connection([](sqlite3* db) -> Result<std::int64_t> {
    auto stmt = Statement::prepare(db, "SELECT COUNT(*) FROM activities");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    return stmt->int64(0);
  });
}

Result<std::int64_t> Store::delete_all_activities() {
  return impl_->with_connection([](sqlite3* db) -> Result<std::int64_t> {
    if (auto r = sqlite::exec(db, "DELETE FROM activities"); !r) return std::unexpected(r.error());
    const std::int64_t removed = sqlite::changes(db);
    // The freed pages would still hold the old titles until reused: they are wiped and the file
    // shrinks, and the WAL is folded in and emptied, so that nothing erased stays on the disk.
    (void)sqlite::exec(db, "VACUUM");
    (void)sqlite::exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    return removed;
  });
}

}  // namespace orbanel
