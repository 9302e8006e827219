// The agency's client list and its version.
#include "sql_store.h"

namespace orbanel::server::store {
namespace {

constexpr const char* CLIENT_COLUMNS = "id, name, color, keywords, urls, archived";

AgencyClient read_client(const Row& row) {
  return AgencyClient{
      row.text(0), row.text(1), row.text(2), parse_string_list(row.text_view(3)), parse_string_list(row.text_view(4)),
      row.flag(5)};
}

Result<void> raise_version(Db& db) {
  return db.exec(
      "INSERT INTO counters (name, value) VALUES ('clients', 1) "
      "ON CONFLICT (name) DO UPDATE SET value = counters.value + 1");
}

}  // namespace

Result<void> seed_client_list_once(Db& db) {
  auto versioned = db.one("SELECT 1 FROM counters WHERE name = 'clients'", {}, [](const Row&) { return true; });
  if (!versioned) return std::unexpected(versioned.error());
  // A store without a version has never had a list: it starts with the seed list.
  if (*versioned) return {};
  int position = 0;
  for (const AgencyClient& c : seed_client_list()) {
    auto r = db.exec(
        "INSERT INTO clients (id, position, name, color, keywords, urls, archived) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, false) ON CONFLICT (id) DO NOTHING",
        {c.id, position++, c.name, c.color, string_list_text(c.keywords), string_list_text(c.urls)});
    if (!r) return r;
  }
  return raise_version(db);
}

Result<ClientList> SqlStore::client_list() {
  // One state for both reads, so that the version is that of the clients listed.
  return read(
      [&](Db& db) -> Result<ClientList> {
        ClientList list;
        auto version = db.one("SELECT value FROM counters WHERE name = 'clients'", {},
                              [](const Row& row) { return row.int64(0); });
        if (!version) return std::unexpected(version.error());
        list.version = version->value_or(0);
        auto clients = db.all(std::string("SELECT ") + CLIENT_COLUMNS + " FROM clients ORDER BY position", {},
                              read_client);
        if (!clients) return std::unexpected(clients.error());
        list.clients = std::move(*clients);
        return list;
      },
      /*snapshot=*/true);
}

// Holds the list's version row first, until the transaction ends, so that the changes of the
// list run one after the other in every process on either database and each sees the names the
// one before it left (SQLite's writers already run one at a time). `sql` ends where RETURNING
// the client it wrote can follow.
StoreResult<std::optional<AgencyClient>> SqlStore::change_clients(const AgencyClient* named, const std::string& sql,
                                                                  std::initializer_list<Value> params) {
  bool taken = false;
  auto changed = write([&](Db& db) -> Result<std::optional<AgencyClient>> {
    if (auto r = db.exec("UPDATE counters SET value = value WHERE name = 'clients'"); !r)
      return std::unexpected(r.error());
    if (named) {
      auto other = db.one("SELECT 1 FROM clients WHERE name = ?1 AND id <> ?2", {named->name, named->id},
                          [](const Row&) { return true; });
      if (!other) return std::unexpected(other.error());
      if ((taken = other->has_value())) return std::nullopt;
    }
    auto client = db.one(sql + " RETURNING " + CLIENT_COLUMNS, params, read_client);
    if (!client || !*client) return client;
    if (auto r = raise_version(db); !r) return std::unexpected(r.error());
    return client;
  });
  if (!changed) return failed(changed.error());
  if (taken) return refused(StoreRefusal::name_taken, "a client named \"" + named->name + "\" already exists");
  return *changed;
}

StoreResult<AgencyClient> SqlStore::add_client(const AgencyClient& client) {
  auto added = change_clients(
      &client,
      "INSERT INTO clients (id, position, name, color, keywords, urls, archived) "
      "VALUES (?1, (SELECT coalesce(max(position), -1) + 1 FROM clients), ?2, ?3, ?4, ?5, false)",
      {client.id, client.name, client.color, string_list_text(client.keywords), string_list_text(client.urls)});
  if (!added) return std::unexpected(added.error());
  return added->value_or(client);  // an INSERT that succeeds returns its row
}

StoreResult<std::optional<AgencyClient>> SqlStore::update_client(const AgencyClient& client) {
  return change_clients(
      &client, "UPDATE clients SET name = ?2, color = ?3, keywords = ?4, urls = ?5 WHERE id = ?1",
      {client.id, client.name, client.color, string_list_text(client.keywords), string_list_text(client.urls)});
}

Result<std::optional<AgencyClient>> SqlStore::set_client_archived(const std::string& id, bool archived) {
  auto changed = change_clients(nullptr, "UPDATE clients SET archived = ?2 WHERE id = ?1", {id, archived});
  if (!changed) return std::unexpected(changed.error().text);
  return *changed;
}

}  // namespace orbanel::server::store
