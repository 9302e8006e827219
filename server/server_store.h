// What the agency server keeps: its members (a hashed device token each, a role, the last time
// their device reported) and every member's uploaded activities, keyed by (member, activity id)
// so that an id sent again replaces the version stored before. Two stores answer the same
// interface: SQLite in the data directory (the default) and PostgreSQL through libpq.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/base/time_util.h"
#include "core/records/records.h"

namespace orbanel::server {

inline constexpr const char* ROLE_ADMIN = "admin";
inline constexpr const char* ROLE_MEMBER = "member";

struct Member {
  std::string id;    // the page's key for the member (avatar colour); never the token
  std::string name;  // unique
  std::string role;  // ROLE_ADMIN or ROLE_MEMBER
  std::optional<Instant> last_seen;
  bool revoked = false;
};

// The seconds of a member's blocks of one day that share client, category and the idle and
// meeting flags: enough to rebuild that day's summary without reading every block. The store
// keeps these sums up to date with every upload, so that the team's figures cost a few rows per
// member however many blocks the day has.
struct BlockSum {
  std::string member_id;
  std::optional<std::string> client_id;
  std::optional<std::string> category;
  bool is_idle = false;
  bool is_meeting = false;
  std::int64_t seconds = 0;
};

// The block a member's device started most recently: what is in front on that device. Kept
// beside the member as uploads arrive, so the team's view reads it without a search.
struct LatestBlock {
  std::string member_id;
  std::string app_name;
  std::string window_title;
};

class ServerStore {
 public:
  virtual ~ServerStore() = default;

  // A new member with the hash of their token. A name that is taken is refused, unless its
  // member was revoked: then that member gets the new token and role and keeps their history.
  [[nodiscard]] virtual Result<Member> add_member(const std::string& name, const std::string& role,
                                                  const std::string& token_hash) = 0;
  // False when no member of that name holds a token.
  [[nodiscard]] virtual Result<bool> revoke_member(const std::string& name) = 0;
  // Every member, revoked ones included, by name.
  [[nodiscard]] virtual Result<std::vector<Member>> members() = 0;
  // The member whose token has this hash, if it is not revoked.
  [[nodiscard]] virtual Result<std::optional<Member>> member_by_token_hash(const std::string& token_hash) = 0;
  [[nodiscard]] virtual Result<void> record_contact(const std::string& member_id, Instant at) = 0;

  // Stores a batch in one transaction; an id already stored for the member is replaced. A block
  // counts for the local date (the process's time zone) on which it starts. Texts are kept in
  // their stored form (stored_text) and ids compared in it.
  [[nodiscard]] virtual Result<void> upsert_activities(const std::string& member_id,
                                                       const std::vector<Activity>& batch, Instant received) = 0;
  // The sums of the blocks of a local date ("YYYY-MM-DD"), of one member or of all.
  [[nodiscard]] virtual Result<std::vector<BlockSum>> block_sums(const std::optional<std::string>& member_id,
                                                                 const std::string& day) = 0;
  // The most recently started block of one member or of every member that has one.
  [[nodiscard]] virtual Result<std::vector<LatestBlock>> latest_blocks(
      const std::optional<std::string>& member_id) = 0;
  // Every stored activity of a member, by start (checks and tools; `synced` is always false).
  [[nodiscard]] virtual Result<std::vector<Activity>> activities_of(const std::string& member_id) = 0;
  // What a load balancer or a watchdog is shown: the store's kind and its member count, read
  // the way requests read; an error when it cannot be read.
  [[nodiscard]] virtual Result<Json> health() = 0;
};

// `readers`: how many requests may read at once beside the one that writes.
[[nodiscard]] Result<std::unique_ptr<ServerStore>> open_sqlite_store(const std::string& path, int readers = 4);
// `connections`: how many requests may read at once; half as many may write beside them (reads
// have connections of their own, so that they never wait for a long write batch).
[[nodiscard]] Result<std::unique_ptr<ServerStore>> open_postgres_store(const std::string& conninfo,
                                                                       int connections = 4);

// Text as both stores keep it: every NUL (which PostgreSQL's text cannot hold) and every byte
// that is not UTF-8 becomes U+FFFD, so that both back ends keep the same characters and two ids
// are the same activity on one exactly when they are on the other.
[[nodiscard]] std::string stored_text(std::string_view text);
// The batch with every text of every activity in its stored form.
[[nodiscard]] std::vector<Activity> stored_forms(const std::vector<Activity>& batch);

// Names are chosen by an administrator and shown on every member's page: printable UTF-8 of
// 1 to 100 bytes. The error says what is wrong.
[[nodiscard]] Result<void> check_member_name(const std::string& name);

}  // namespace orbanel::server
