#include "core/store/store_internal.h"

namespace orbanel {

using sqlite::Statement;

Result<std::vector<Client>> read_clients(sqlite3* db) {
  auto stmt = Statement::prepare(
      db, "SELECT id, name, keywords, urls, color, project_ids, archived FROM clients ORDER BY name ASC");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<Client> clients;
  auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) {
    clients.push_back(Client{row.text(0), row.text(1), parse_string_list(row.text(2)), parse_string_list(row.text(3)),
                             row.text(4), parse_string_list(row.text(5)), row.int64(6) != 0});
  });
  if (!r) return std::unexpected(r.error());
  return clients;
}

Result<std::vector<Client>> Store::get_clients() { return impl_->with_connection(read_clients); }

Result<void> Store::add_client(const std::string& id, const std::string& name, const std::vector<std::string>& keywords,
                               const std::string& color) {
  auto r = run_edit(*impl_, "INSERT OR REPLACE INTO clients (id, name, keywords, color) VALUES (?1, ?2, ?3, ?4)", id,
                    name, string_list_text(keywords), color);
  if (r) ++impl_->clients_generation;
  return r;
}

namespace {

constexpr const char* LIST_SOURCE_KEY = "agency_clients_source";
constexpr const char* LIST_VERSION_KEY = "agency_clients_version";

// Writes an agency client over the built-in or agency row of its id, or adds it; a row the
// member added stays theirs. Only a row that differs is written, so that the count of changed
// rows says whether the list changed.
constexpr const char* UPSERT_AGENCY_CLIENT = R"sql(
INSERT INTO clients (id, name, keywords, urls, color, origin, archived) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)
ON CONFLICT(id) DO UPDATE SET name = excluded.name, keywords = excluded.keywords, urls = excluded.urls,
  color = excluded.color, origin = excluded.origin, archived = excluded.archived
WHERE clients.origin <> ?8 AND (clients.name IS NOT excluded.name OR clients.keywords IS NOT excluded.keywords
  OR clients.urls IS NOT excluded.urls OR clients.color IS NOT excluded.color
  OR clients.origin IS NOT excluded.origin OR clients.archived IS NOT excluded.archived)
)sql";

// A built-in or agency client the agency no longer lists: archived, so that its past time keeps
// its name and colour. The internal client is what unmatched time falls back to, whatever the
// agency lists.
constexpr const char* ARCHIVE_UNLISTED = R"sql(
UPDATE clients SET archived = 1
WHERE origin IN (?1, ?2) AND archived = 0 AND id <> 'internal' AND id NOT IN (SELECT value FROM json_each(?3))
)sql";

}  // namespace

Result<std::optional<AgencyListMark>> Store::agency_list_mark() {
  return impl_->with_connection([](sqlite3* db) -> Result<std::optional<AgencyListMark>> {
    auto stmt = Statement::prepare(db,
                                   "SELECT s.value, v.value FROM settings s JOIN settings v ON v.key = ?2 "
                                   "WHERE s.key = ?1 AND v.value = CAST(CAST(v.value AS INTEGER) AS TEXT)");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, LIST_SOURCE_KEY).bind(2, LIST_VERSION_KEY);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return AgencyListMark{stmt->text(0), stmt->int64(1)};
  });
}

Result<bool> Store::apply_agency_clients(const std::vector<Client>& clients, const AgencyListMark& mark) {
  auto changed = impl_->with_connection([&](sqlite3* db) -> Result<bool> {
    auto tx = sqlite::Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    std::int64_t rows = 0;
    auto upsert = Statement::prepare(db, UPSERT_AGENCY_CLIENT);
    if (!upsert) return std::unexpected(upsert.error());
    std::vector<std::string> ids;
    ids.reserve(clients.size());
    for (const Client& c : clients) {
      upsert->reset();
      upsert->bind(1, c.id).bind(2, c.name).bind(3, string_list_text(c.keywords)).bind(4, string_list_text(c.urls));
      upsert->bind(5, c.color).bind(6, CLIENT_FROM_AGENCY).bind(7, c.archived).bind(8, CLIENT_FROM_DEVICE);
      if (auto r = upsert->run(); !r) return std::unexpected(r.error());
      rows += sqlite::changes(db);
      ids.push_back(c.id);
    }
    auto archive = Statement::prepare(db, ARCHIVE_UNLISTED);
    if (!archive) return std::unexpected(archive.error());
    archive->bind(1, CLIENT_FROM_SEED).bind(2, CLIENT_FROM_AGENCY).bind(3, string_list_text(ids));
    if (auto r = archive->run(); !r) return std::unexpected(r.error());
    rows += sqlite::changes(db);
    for (auto r : {put_setting(db, LIST_SOURCE_KEY, mark.source),
                   put_setting(db, LIST_VERSION_KEY, std::to_string(mark.version))}) {
      if (!r) return std::unexpected(r.error());
    }
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    return rows > 0;
  });
  if (changed && *changed) ++impl_->clients_generation;
  return changed;
}

std::uint64_t Store::clients_generation() const { return impl_->clients_generation.load(); }

}  // namespace orbanel
