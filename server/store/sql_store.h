// The server's store as rules over a driver: each rule is written once, as SQL both databases
// read alike, and runs on whichever driver the store was opened with. Its methods live by
// concern: members.cpp, activities.cpp, clients.cpp, console.cpp; schema.cpp holds the tables.
#pragma once

#include <memory>
#include <type_traits>

#include "driver.h"
#include "server_store.h"

namespace orbanel::server::store {

// Creates what the database lacks (tables, the columns of newer versions) and seeds the client
// list of a new store, in one transaction that other processes opening the store wait for.
[[nodiscard]] Result<void> prepare_schema(Driver& driver);
// Gives a store that has never had a client list the seed list (clients.cpp).
[[nodiscard]] Result<void> seed_client_list_once(Db& db);

// The columns of a member as read_member reads them; a column selected after them is at
// MEMBER_COLUMN_COUNT.
inline constexpr const char* MEMBER_COLUMNS =
    "id, name, role, last_seen_ns, token_hash IS NULL, app_version, os_version";
inline constexpr int MEMBER_COLUMN_COUNT = 7;
[[nodiscard]] Member read_member(const Row& row);

class SqlStore final : public ServerStore {
 public:
  explicit SqlStore(std::unique_ptr<Driver> driver) : driver_(std::move(driver)) {}

  // members.cpp
  StoreResult<Member> add_member(const std::string& name, const std::string& role,
                                 const std::string& token_hash) override;
  Result<bool> revoke_member(const std::string& name) override;
  Result<std::vector<Member>> members() override;
  Result<std::optional<Member>> member_by_token_hash(const std::string& token_hash) override;
  Result<std::optional<Member>> member_by_id(const std::string& member_id) override;
  Result<void> record_contact(const std::string& member_id, Instant at,
                              const std::optional<DeviceInfo>& device) override;
  Result<Json> health() override;

  // activities.cpp
  Result<void> upsert_activities(const std::string& member_id, const std::vector<Activity>& batch,
                                 Instant received) override;
  Result<std::vector<BlockSum>> block_sums(const std::optional<std::string>& member_id,
                                           const std::string& day) override;
  Result<std::vector<BlockSum>> block_sums_between(const std::string& from, const std::string& to,
                                                   const SumDetail& detail) override;
  Result<std::vector<LatestBlock>> latest_blocks(const std::optional<std::string>& member_id) override;
  Result<std::vector<Activity>> activities_of(const std::string& member_id) override;

  // clients.cpp
  Result<ClientList> client_list() override;
  StoreResult<AgencyClient> add_client(const AgencyClient& client) override;
  StoreResult<std::optional<AgencyClient>> update_client(const AgencyClient& client) override;
  Result<std::optional<AgencyClient>> set_client_archived(const std::string& id, bool archived) override;

  // console.cpp
  Result<void> add_console_link(const std::string& secret_hash, const std::string& member_id, Instant expires) override;
  Result<std::optional<std::string>> take_console_link(const std::string& secret_hash, Instant now) override;
  Result<void> add_console_session(const std::string& id_hash, const std::string& member_id, Instant expires) override;
  Result<std::optional<ConsoleSession>> console_session(const std::string& id_hash, Instant now) override;
  Result<void> end_console_session(const std::string& id_hash) override;

 private:
  // One change of the client list, refused when another client has the name of `named`.
  StoreResult<std::optional<AgencyClient>> change_clients(const AgencyClient* named, const std::string& sql,
                                                          std::initializer_list<Value> params);

  // The body's answer, the body run on a reading connection (`snapshot`: seeing one state
  // throughout) or in one transaction.
  template <class F>
  auto read(F&& body, bool snapshot = false) {
    return run(std::forward<F>(body), [&](const Driver::Body& b) { return driver_->read(b, snapshot); });
  }
  template <class F>
  auto write(F&& body) {
    return run(std::forward<F>(body), [&](const Driver::Body& b) { return driver_->write(b); });
  }
  template <class F, class Lend>
  auto run(F&& body, Lend&& lend) -> std::invoke_result_t<F&, Db&> {
    using Answer = std::invoke_result_t<F&, Db&>;
    std::optional<Answer> answer;
    auto done = lend([&](Db& db) -> Result<void> {
      answer.emplace(body(db));
      if (!*answer) return std::unexpected(answer->error());
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return std::move(*answer);
  }

  std::unique_ptr<Driver> driver_;
};

// A change a rule of the store turns down.
[[nodiscard]] inline std::unexpected<StoreError> refused(StoreRefusal kind, std::string text) {
  return std::unexpected(StoreError{kind, std::move(text)});
}
// A failure of the database as a change's refusal.
[[nodiscard]] inline std::unexpected<StoreError> failed(std::string text) {
  return refused(StoreRefusal::failed, std::move(text));
}

}  // namespace orbanel::server::store
