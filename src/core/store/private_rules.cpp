/*
 * Stores the member's and the agency's private rules in their own table, each row tagged with its
 * list name. Store reads a list in the order its rows were added, and adds or removes rules only
 * on the member list. Every add that succeeds and every removal that deletes a row raises an
 * atomic generation counter, so other code can tell the rules changed by comparing a number rather
 * than reading the table again.
 */
#include "core/store/store_internal.h"

namespace orbanel {

using sqlite::Statement;

namespace {

// Rows come back in the order they were added (rowid). The unique index is the last guard
// against a rule added twice; the letter case is checked before, in full Unicode, by the caller.
constexpr const char* PRIVATE_RULES_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS private_rules (
  list TEXT NOT NULL,  -- 'member' or 'agency'
  kind TEXT NOT NULL,  -- 'app', 'title' or 'url'
  text TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_private_rules ON private_rules(list, kind, text COLLATE NOCASE);
)sql";

// Any value other than agency maps to "member".
const char* list_name(PrivateRuleList list) { return list == PrivateRuleList::agency ? "agency" : "member"; }

}  // namespace

Result<void> create_private_rules_table(sqlite3* db) { return sqlite::exec(db, PRIVATE_RULES_SCHEMA); }

Result<std::vector<PrivateRule>> Store::get_private_rules(PrivateRuleList list) {
  return impl_->with_connection([&](sqlite3* db) -> Result<std::vector<PrivateRule>> {
    auto stmt = Statement::prepare(db, "SELECT kind, text FROM private_rules WHERE list = ?1 ORDER BY rowid");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, list_name(list));
    std::vector<PrivateRule> rules;
    // Columns follow the SELECT: kind first, then text.
    auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) { rules.push_back({row.text(0), row.text(1)}); });
    if (!r) return std::unexpected(r.error());
    return rules;
  });
}

// Always writes to the member list. A rule that differs from a stored one only in letter case hits
// the NOCASE unique index, and the generation stays as it was.
Result<void> Store::add_private_rule(const PrivateRule& rule) {
  auto r = run_edit(*impl_, "INSERT INTO private_rules (list, kind, text) VALUES (?1, ?2, ?3)",
                    list_name(PrivateRuleList::member), rule.kind, rule.text);
  if (r) ++impl_->private_rules_generation;
  return r;
}

Result<bool> Store::remove_private_rule(const PrivateRule& rule) {
  auto removed = impl_->with_connection([&](sqlite3* db) -> Result<bool> {
    // The text comparison uses the column's default collation, so it matches case exactly, unlike
    // the unique index.
    auto stmt = Statement::prepare(db, "DELETE FROM private_rules WHERE list = ?1 AND kind = ?2 AND text = ?3");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, list_name(PrivateRuleList::member)).bind(2, rule.kind).bind(3, rule.text);
    if (auto r = stmt->run(); !r) return std::unexpected(r.error());
    return sqlite::changes(db) > 0;
  });
  // Removing a rule that was not there succeeds with false and leaves the generation unchanged.
  if (removed && *removed) ++impl_->private_rules_generation;
  return removed;
}

std::uint64_t Store::private_rules_generation() const { return impl_->private_rules_generation.load(); }

}  // namespace orbanel
