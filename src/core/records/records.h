// The records exchanged between the store, the commands and the page, with their JSON forms.
// JSON keys come out in the order the fields are listed here; absent optionals are null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/time_util.h"

namespace orbanel {

using Json = nlohmann::ordered_json;

struct Activity {
  std::string id;
  Instant timestamp_start{};
  Instant timestamp_end{};
  std::int64_t duration_seconds = 0;
  std::string app_name;
  std::string window_title;
  std::optional<std::string> url;
  std::optional<std::string> client_id;
  std::optional<std::string> project_id;
  std::optional<std::string> category;
  double confidence_score = 0.0;
  bool is_idle = false;
  bool is_meeting = false;
  bool synced = false;
  bool manually_corrected = false;
  std::optional<std::string> custom_label;
  // Why the agency's server refused the block as it was last sent; nothing once it is accepted
  // or corrected. Kept on the device only: the upload leaves it out.
  std::optional<std::string> server_refusal;

  bool operator==(const Activity&) const = default;
};

// An activity the agency's server would not store, and why ("end before start"); the rest of
// its batch is stored.
struct RejectedActivity {
  std::string id;
  std::string reason;
  bool operator==(const RejectedActivity&) const = default;
};

// The longest block stored: the monitor caps a longer one, and opening the store repairs
// older rows over it.
inline constexpr std::int64_t MAX_BLOCK_SECONDS = 14400;  // 4 hours
// What one stored row can add to a total: its duration clamped to [0, one leap year], so that
// no stored value, however broken, can overflow a day's or a month's sum.
inline constexpr std::int64_t MAX_COUNTED_SECONDS = 366LL * 24 * 3600;
[[nodiscard]] constexpr std::int64_t counted_seconds(std::int64_t stored) {
  return stored < 0 ? 0 : stored > MAX_COUNTED_SECONDS ? MAX_COUNTED_SECONDS : stored;
}
// The colour of a client stored without one, and of time whose client row is gone.
inline constexpr const char* DEFAULT_CLIENT_COLOR = "#6366f1";
// "#rgb" or "#rrggbb", the forms the page's colour fields and the seed clients use.
[[nodiscard]] bool is_hex_colour(std::string_view s);

struct Client {
  std::string id;
  std::string name;
  std::vector<std::string> keywords;
  std::vector<std::string> urls;
  std::string color;
  std::vector<std::string> project_ids;
  // No longer one of the agency's clients: never matched, still named and coloured where its
  // past time shows.
  bool archived = false;

  bool operator==(const Client&) const = default;
};

struct ClientTime {
  std::string client_id;
  std::string client_name;
  std::int64_t seconds = 0;
  std::string color;
  bool operator==(const ClientTime&) const = default;
};

struct CategoryTime {
  std::string category;
  std::int64_t seconds = 0;
  bool operator==(const CategoryTime&) const = default;
};

struct DailySummary {
  std::string date;
  std::int64_t total_seconds = 0;
  std::int64_t productive_seconds = 0;
  std::int64_t meeting_seconds = 0;
  std::int64_t idle_seconds = 0;
  std::vector<ClientTime> by_client;
  std::vector<CategoryTime> by_category;
  bool operator==(const DailySummary&) const = default;
};

struct DaySummary {
  std::string date;
  std::int64_t total_seconds = 0;
  std::int64_t productive_seconds = 0;
  std::vector<ClientTime> top_clients;
  bool operator==(const DaySummary&) const = default;
};

// The totals of a run of local days [from, to], both ends included, with every client and
// category of the run: what a day's summary gives, for a week or a month.
struct RangeSummary {
  std::string from;
  std::string to;
  std::int64_t total_seconds = 0;
  std::int64_t productive_seconds = 0;
  std::int64_t meeting_seconds = 0;
  std::int64_t idle_seconds = 0;
  std::vector<ClientTime> by_client;
  std::vector<CategoryTime> by_category;
  bool operator==(const RangeSummary&) const = default;
};

struct ScreenshotInfo {
  std::string path;
  std::string timestamp;
  std::string filename;
  bool operator==(const ScreenshotInfo&) const = default;
};

// The category under which blocks without one are counted.
inline constexpr const char* UNKNOWN_CATEGORY = "unknown";
// A block spent in a private window: worked time, never productive, and stored under
// PRIVATE_LABEL as its application and title so that nothing of the real window is kept.
inline constexpr const char* PRIVATE_CATEGORY = "private";
inline constexpr const char* PRIVATE_LABEL = "Privado";

// A rule that makes a window private: `kind` says what its text is looked for in ("app", the
// application's name; "title", the window title; "url", the page's address), `text` is looked
// for in any letter case.
struct PrivateRule {
  std::string kind;
  std::string text;
  bool operator==(const PrivateRule&) const = default;
};
// Keys: kind, text.
[[nodiscard]] Json to_json(const PrivateRule& r);

// How much of a window the agency receives with each block: the whole title (the default), the
// application's name alone, or neither (category, client and times only). The device keeps
// everything either way.
enum class UploadPolicy { full_titles, app_only, nothing };
// "titles", "app", "none": the policy's name on the wire and in the store.
[[nodiscard]] std::string_view upload_policy_name(UploadPolicy p);
[[nodiscard]] std::optional<UploadPolicy> upload_policy_from_name(std::string_view name);

// How blocks add up to the figures of a day or a run of days: the one rule behind the app's
// summaries, the server's team figures and the assistant's answers on both. A block counts its
// duration clamped by counted_seconds(). Idle time stays out of the total and out of both lists;
// the rest is meeting or productive time, except PRIVATE_CATEGORY blocks, which are neither. A
// block without a client is in no client's time. A block without a category is listed as
// UNKNOWN_CATEGORY, in a group of its own beside the blocks whose category is that very text. Lists come largest first,
// equal times in the order of their keys (a block without a category before the rest), so that no result depends on the
// order blocks were read in.
class FiguresTally {
 public:
  // One block with its duration as stored.
  void add_block(std::int64_t stored_seconds, bool is_idle, bool is_meeting, std::optional<std::string_view> client_id,
                 std::optional<std::string_view> category) {
    add_counted(counted_seconds(stored_seconds), is_idle, is_meeting, client_id, category);
  }
  // Blocks that share client, category and flags, their counted seconds already summed.
  void add_counted(std::int64_t seconds, bool is_idle, bool is_meeting, std::optional<std::string_view> client_id,
                   std::optional<std::string_view> category);
  // The blocks of another tally (a run of days from its days).
  void add(const FiguresTally& other);

  // Whether any block, idle or not, was added.
  [[nodiscard]] bool has_blocks() const { return has_blocks_; }
  [[nodiscard]] std::int64_t total_seconds() const { return total_; }
  [[nodiscard]] std::int64_t productive_seconds() const { return productive_; }

  // Every client's time, largest first, at most `limit` of them, named and coloured from
  // `clients`: a client missing there has an empty name and the default colour.
  [[nodiscard]] std::vector<ClientTime> client_times(const std::vector<Client>& clients,
                                                     std::size_t limit = SIZE_MAX) const;
  [[nodiscard]] std::vector<CategoryTime> category_times() const;

  // The four totals and both lists of a day's or a range's summary.
  template <class Summary>
  void fill(Summary& s, const std::vector<Client>& clients) const {
    s.total_seconds = total_;
    s.productive_seconds = productive_;
    s.meeting_seconds = meeting_;
    s.idle_seconds = idle_;
    s.by_client = client_times(clients);
    s.by_category = category_times();
  }

 private:
  bool has_blocks_ = false;
  std::int64_t total_ = 0;
  std::int64_t productive_ = 0;
  std::int64_t meeting_ = 0;
  std::int64_t idle_ = 0;
  // A day has a handful of clients and categories: a short list searched in place beats a map.
  std::vector<std::pair<std::string, std::int64_t>> clients_;
  std::vector<std::pair<std::optional<std::string>, std::int64_t>> categories_;
};

[[nodiscard]] Json to_json(const Activity& a);
[[nodiscard]] Json to_json(const Client& c);
[[nodiscard]] Json to_json(const ClientTime& c);
[[nodiscard]] Json to_json(const CategoryTime& c);
[[nodiscard]] Json to_json(const DailySummary& s);
[[nodiscard]] Json to_json(const DaySummary& s);
[[nodiscard]] Json to_json(const RangeSummary& s);
[[nodiscard]] Json to_json(const ScreenshotInfo& s);

template <class T>
[[nodiscard]] Json to_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

// A stored list column: a JSON array of strings, or empty when the text is anything else.
[[nodiscard]] std::vector<std::string> parse_string_list(std::string_view text);
// The compact JSON text of a list of strings: ["a","b"].
[[nodiscard]] std::string string_list_text(const std::vector<std::string>& items);

}  // namespace orbanel
