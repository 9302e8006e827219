#include "core/store/store_internal.h"

namespace orbanel {

using sqlite::Statement;

Result<std::vector<Client>> read_clients(sqlite3* db) {
  auto stmt =
      Statement::prepare(db, "SELECT id, name, keywords, urls, color, project_ids FROM clients ORDER BY name ASC");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<Client> clients;
  auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) {
    clients.push_back(Client{row.text(0), row.text(1), parse_string_list(row.text(2)), parse_string_list(row.text(3)),
                             row.text(4), parse_string_list(row.text(5))});
  });
  if (!r) return std::unexpected(r.error());
  return clients;
}

Result<std::vector<Client>> Store::get_clients() { return impl_->with_connection(read_clients); }

Result<void> Store::add_client(const std::string& id, const std::string& name, const std::vector<std::string>& keywords,
                             const std::string& color) {
  return run_edit(*impl_, "INSERT OR REPLACE INTO clients (id, name, keywords, color) VALUES (?1, ?2, ?3, ?4)", id, name,
                  string_list_text(keywords), color);
}

}  // namespace orbanel
