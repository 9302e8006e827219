// The requests the sync module sends to the agency server, their bodies, and how their replies
// are judged: the upload and the heartbeat to "<base URL>/api/sync", and the agency's client list
// from "<base URL>/api/clients", each with the device token as bearer token.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"
#include "core/records/work_day.h"

namespace orbanel {

inline constexpr std::chrono::milliseconds UPLOAD_TIME_LIMIT{20'000};
inline constexpr std::chrono::milliseconds HEARTBEAT_TIME_LIMIT{10'000};
// The most of the server's reply to an upload or heartbeat that is read: the reply is two
// counts, and of an error page only the start is quoted.
inline constexpr std::size_t SYNC_REPLY_BODY_LIMIT = 64 * 1024;

// An Activity as the server receives it: every field but `synced` and `server_refusal`, under the Activity's own
// JSON keys and in their order; a NaN or infinite confidence goes out as null.
struct WireActivity {
  Activity activity;
};

// The working-day record rides along: the member's corrections (`dayCorrections`) and month
// confirmations (`monthConfirmations`), each key sent only when it lists something, so that a
// server that knows nothing of them reads the body as before.
struct SyncPayload {
  std::string app_version;
  std::string os_version;
  std::vector<WireActivity> activities;
  std::vector<DayCorrection> corrections;
  std::vector<MonthConfirmation> confirmations;
};

// The server's answer to an upload. `rejected` goes out only when it names something, so a
// clean batch is answered exactly as before the list existed, and a reply without it reads as
// nothing refused.
// The working-day part of the answer, from a server that keeps the record: the corrections
// and confirmations it has dealt with (kept, or refused for a closed month: either way they are
// not sent again), and every month the agency has closed. Each key goes out only when it says
// something; a reply without `closedMonths` leaves the device's list as it is, and corrections
// no reply names are sent again with the next pass.
struct SyncResponse {
  std::uint32_t received = 0;
  std::uint32_t accepted = 0;
  std::vector<RejectedActivity> rejected;
  std::vector<std::string> corrections_handled;
  std::vector<std::string> confirmations_handled;  // their months
  std::optional<std::vector<ClosedMonth>> closed_months;
  bool operator==(const SyncResponse&) const = default;
};

// The activity as `policy` lets it leave the device: with the application's name alone, the
// title, address and label are blank; with nothing, the name is blank too. The stored row keeps
// every field.
[[nodiscard]] WireActivity to_wire(const Activity& a, UploadPolicy policy = UploadPolicy::full_titles);
// A payload of this build: the program's version (APP_VERSION) and the OS name the platform
// gives (Platform::os_name), each activity as `policy` lets it go.
[[nodiscard]] SyncPayload make_payload(const std::string& os_name, const std::vector<Activity>& batch,
                                       UploadPolicy policy = UploadPolicy::full_titles);
[[nodiscard]] Json to_json(const WireActivity& a);
[[nodiscard]] Json to_json(const SyncPayload& p);
// The request body: compact JSON, keys in record order, invalid UTF-8 replaced.
[[nodiscard]] std::string body_text(const SyncPayload& p);

// The receiving side of the upload reads an activity in two steps. Its shape: every key of a
// WireActivity with its JSON type (the nullable ones may also be left out) and a non-empty id; a
// fault there means the body is no batch at all. Then its figures: the two instants as RFC 3339
// text and the duration as a whole number of seconds in 64 bits; a fault there is the reason to
// refuse that one activity (`unreadable`), the activity then holding what could be read.
struct ReceivedActivity {
  WireActivity wire;
  std::optional<std::string> unreadable;
};
struct ReceivedPayload {
  std::string app_version;
  std::string os_version;
  std::vector<ReceivedActivity> activities;
  std::vector<DayCorrection> corrections;
  std::vector<MonthConfirmation> confirmations;
};
// Errors are short reasons fit to send back to the device (they never quote the body).
[[nodiscard]] Result<ReceivedPayload> read_sync_payload(const std::string& body);
[[nodiscard]] Result<ReceivedActivity> read_wire_activity(const Json& j);
// The strict reading: any fault of any activity refuses the whole body.
[[nodiscard]] Result<SyncPayload> parse_sync_payload(const std::string& body);
[[nodiscard]] Result<WireActivity> wire_activity_from_json(const Json& j);

// The answer's JSON: `received`, `accepted`, then `rejected` and the working-day keys only when
// they say something.
[[nodiscard]] Json to_json(const SyncResponse& r);

// Reads a reply body; the error describes what is wrong with it (without the "decode: " prefix).
[[nodiscard]] Result<SyncResponse> parse_sync_response(const std::string& body);

// The base URL without any trailing "/", then "/api/sync".
[[nodiscard]] std::string sync_endpoint(const std::string& base_url);

// The batch upload. Errors: "send: ...", "http <status> <reason>: <body>", "decode: ...", or the
// client's own text without prefix when no client can be made.
[[nodiscard]] Result<SyncResponse> upload_batch(const std::string& base_url, const std::string& token,
                                                const SyncPayload& payload,
                                                std::chrono::milliseconds limit = UPLOAD_TIME_LIMIT);

// The heartbeat: any HTTP answer is success; only a request that cannot complete fails
// ("heartbeat: ...").
[[nodiscard]] Result<void> send_heartbeat(const std::string& base_url, const std::string& token,
                                          const std::string& os_name,
                                          std::chrono::milliseconds limit = HEARTBEAT_TIME_LIMIT);

inline constexpr std::chrono::milliseconds CLIENT_LIST_TIME_LIMIT{10'000};
// The most of the client list that is read: a few hundred clients fill a tenth of it.
inline constexpr std::size_t CLIENT_LIST_BODY_LIMIT = std::size_t{1} << 20;

// The agency's client list as the server answers it; `version` grows with every change there.
// Archived clients are listed too, so that their past time keeps its name and colour.
struct AgencyClientList {
  std::int64_t version = 0;
  std::vector<Client> clients;
  bool operator==(const AgencyClientList&) const = default;
};

// The list as the server writes it: {"version": integer, "clients": [{"id", "name", "color",
// "keywords", "urls", "archived"}...]}; one client of it alone as the console receives it.
[[nodiscard]] Json client_list_json(const AgencyClientList& list);
[[nodiscard]] Json agency_client_json(const Client& c);

// Reads the list client_list_json writes, each client with a non-empty id; the error says what
// is wrong (without the "decode: " prefix). A colour that is no "#rgb" or "#rrggbb" reads as
// DEFAULT_CLIENT_COLOR.
[[nodiscard]] Result<AgencyClientList> parse_client_list(const std::string& body);

// The base URL without any trailing "/", then "/api/clients".
[[nodiscard]] std::string clients_endpoint(const std::string& base_url);

// Asks for the list, with "?since=<version>" when the caller holds that version of it; nothing
// when the server answers 304 (the list is unchanged). Errors as upload_batch's.
[[nodiscard]] Result<std::optional<AgencyClientList>> fetch_client_list(
    const std::string& base_url, const std::string& token, std::optional<std::int64_t> since,
    std::chrono::milliseconds limit = CLIENT_LIST_TIME_LIMIT);

}  // namespace orbanel
