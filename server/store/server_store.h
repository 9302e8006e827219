// What the agency server keeps: its members (a hashed device token each, a role, the last time
// their device reported) and every member's uploaded activities, keyed by (member, activity id)
// so that an id sent again replaces the version stored before. The same rules run on either of
// two databases: SQLite in the data directory (the default) or PostgreSQL through libpq.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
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
  // What the member's device said it runs in its last upload or heartbeat.
  std::optional<std::string> app_version;
  std::optional<std::string> os_version;
};

// The versions a device sends with every upload and heartbeat.
struct DeviceInfo {
  std::string app_version;
  std::string os_version;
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
  std::string day;  // the local date ("YYYY-MM-DD") of the sum's blocks
};

// What the sums of a run of days are told apart by, beside the member and the idle and meeting
// flags. A detail left out is summed over and reads as absent (the day as an empty text), so
// that a view reads no more rows than it shows.
struct SumDetail {
  bool day = true;
  bool client = true;
  bool category = true;
};

// One client of the agency's list: every device classifies with the list, and the figures take
// names and colours from it. An archived client matches no block any more but keeps its name on
// the time already counted for it.
struct AgencyClient {
  std::string id;
  std::string name;
  std::string color;  // "#rrggbb"
  std::vector<std::string> keywords;
  std::vector<std::string> urls;
  bool archived = false;
  bool operator==(const AgencyClient&) const = default;
};

// The list with a version that grows with every change, so that a device can tell it has it.
struct ClientList {
  std::int64_t version = 0;
  std::vector<AgencyClient> clients;  // in the order they were added
};

// A signed-in console: its member and when it ends.
struct ConsoleSession {
  std::string member_id;
  Instant expires{};
};

// The block a member's device started most recently: what is in front on that device. Kept
// beside the member as uploads arrive, so the team's view reads it without a search.
struct LatestBlock {
  std::string member_id;
  std::string app_name;
  std::string window_title;
};

// Why a change was refused: a rule of the store (the caller's request cannot be met as it is),
// or a failure of the database.
enum class StoreRefusal { name_taken, failed };

struct StoreError {
  StoreRefusal kind = StoreRefusal::failed;
  std::string text;  // what went wrong, in words for the log or the administrator
};
std::ostream& operator<<(std::ostream& out, const StoreError& error);

// The answer of a change that a rule may refuse.
template <class T>
using StoreResult = std::expected<T, StoreError>;

class ServerStore {
 public:
  virtual ~ServerStore() = default;

  // A new member with the hash of their token. A name that is taken is refused (name_taken),
  // unless its member was revoked: then that member gets the new token and role and keeps their
  // history.
  [[nodiscard]] virtual StoreResult<Member> add_member(const std::string& name, const std::string& role,
                                                       const std::string& token_hash) = 0;
  // False when no member of that name holds a token.
  [[nodiscard]] virtual Result<bool> revoke_member(const std::string& name) = 0;
  // Every member, revoked ones included, by name.
  [[nodiscard]] virtual Result<std::vector<Member>> members() = 0;
  // The member whose token has this hash, if it is not revoked.
  [[nodiscard]] virtual Result<std::optional<Member>> member_by_token_hash(const std::string& token_hash) = 0;
  // The member by id, revoked or not.
  [[nodiscard]] virtual Result<std::optional<Member>> member_by_id(const std::string& member_id) = 0;
  // A contact from the member's device; `device`, when given, is what it said it runs.
  [[nodiscard]] virtual Result<void> record_contact(const std::string& member_id, Instant at,
                                                    const std::optional<DeviceInfo>& device = std::nullopt) = 0;

  // Stores a batch in one transaction; an id already stored for the member is replaced. A block
  // counts for the local date (the process's time zone) on which it starts. Texts are kept in
  // their stored form (stored_text) and ids compared in it.
  [[nodiscard]] virtual Result<void> upsert_activities(const std::string& member_id, const std::vector<Activity>& batch,
                                                       Instant received) = 0;
  // The sums of the blocks of a local date ("YYYY-MM-DD"), of one member or of all.
  [[nodiscard]] virtual Result<std::vector<BlockSum>> block_sums(const std::optional<std::string>& member_id,
                                                                 const std::string& day) = 0;
  // The sums of the local dates from `from` to `to` (both included), told apart by `detail`.
  [[nodiscard]] virtual Result<std::vector<BlockSum>> block_sums_between(const std::string& from, const std::string& to,
                                                                         const SumDetail& detail) = 0;
  // The most recently started block of one member or of every member that has one.
  [[nodiscard]] virtual Result<std::vector<LatestBlock>> latest_blocks(const std::optional<std::string>& member_id) = 0;
  // Every stored activity of a member, by start (checks and tools; `synced` is always false).
  [[nodiscard]] virtual Result<std::vector<Activity>> activities_of(const std::string& member_id) = 0;
  // The agency's client list. A new store starts with the built-in seed list (version 1).
  [[nodiscard]] virtual Result<ClientList> client_list() = 0;
  // Every change below raises the version. A name another client has is refused (name_taken);
  // check the client first (check_client). Adding keeps the client's id.
  [[nodiscard]] virtual StoreResult<AgencyClient> add_client(const AgencyClient& client) = 0;
  // Replaces the name, colour, keywords and URL fragments of the client with that id (its
  // archived flag stays); none when no client has the id.
  [[nodiscard]] virtual StoreResult<std::optional<AgencyClient>> update_client(const AgencyClient& client) = 0;
  [[nodiscard]] virtual Result<std::optional<AgencyClient>> set_client_archived(const std::string& id,
                                                                                bool archived) = 0;

  // Console sign-in links and sessions, kept only as hashes of their secrets. Adding either
  // forgets the ones that have ended.
  [[nodiscard]] virtual Result<void> add_console_link(const std::string& secret_hash, const std::string& member_id,
                                                      Instant expires) = 0;
  // Uses the link up: its member when it was unused and live at `now`; none otherwise.
  [[nodiscard]] virtual Result<std::optional<std::string>> take_console_link(const std::string& secret_hash,
                                                                             Instant now) = 0;
  [[nodiscard]] virtual Result<void> add_console_session(const std::string& id_hash, const std::string& member_id,
                                                         Instant expires) = 0;
  // The session when it is live at `now`.
  [[nodiscard]] virtual Result<std::optional<ConsoleSession>> console_session(const std::string& id_hash,
                                                                              Instant now) = 0;
  [[nodiscard]] virtual Result<void> end_console_session(const std::string& id_hash) = 0;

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
// Whether a PostgreSQL connection text holds a password (which is then not to be written down).
[[nodiscard]] bool conninfo_has_password(const std::string& conninfo);

// Text as both stores keep it: every NUL (which PostgreSQL's text cannot hold) and every byte
// that is not UTF-8 becomes U+FFFD, so that both back ends keep the same characters and two ids
// are the same activity on one exactly when they are on the other.
[[nodiscard]] std::string stored_text(std::string_view text);
// The batch with every text of every activity in its stored form.
[[nodiscard]] std::vector<Activity> stored_forms(const std::vector<Activity>& batch);

// Names are chosen by an administrator and shown on every member's page: printable UTF-8 of
// 1 to 100 bytes. The error says what is wrong.
[[nodiscard]] Result<void> check_member_name(const std::string& name);

// A client as an administrator may write it: a name as for members, a colour "#rrggbb", at most
// 100 keywords and 100 URL fragments of 1 to 200 bytes of printable UTF-8 each.
[[nodiscard]] Result<void> check_client(const AgencyClient& client);

// The client list every new store starts with: the tracker's built-in seed list, ids, names,
// colours and keywords alike, so that the blocks classified before the server answered line up.
[[nodiscard]] std::vector<AgencyClient> seed_client_list();

// The list as the figures name and colour clients (archived ones included).
[[nodiscard]] std::vector<Client> named_clients(const ClientList& list);

}  // namespace orbanel::server
