// Classification of a stored block: a work category from fixed keyword tables, and a client
// from the rules built out of the store's client list, with a short memory of the last match.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/records/records.h"
#include "core/store/store.h"

namespace orbanel {

// The classifier's form of a client.
struct ClientRule {
  std::string client_id;
  std::vector<std::string> keywords;      // lower-cased, empty ones dropped, order kept
  std::vector<std::string> url_patterns;  // lower-cased; carried, not used for matching
  std::optional<std::string> project;     // never filled from a client
};

[[nodiscard]] ClientRule rule_from_client(const Client& client);

// What the classifier remembers between blocks; owned by the monitor thread.
struct ClassifierMemory {
  std::vector<ClientRule> rules;
  std::optional<std::string> last_client_id;
  std::optional<std::string> last_client_project;
  MonoInstant last_client_at{};
  std::optional<MonoInstant> rules_loaded_at;
  // The store's clients_generation() the rules were built from.
  std::uint64_t rules_generation = 0;
};

struct Classification {
  std::string category;
  std::optional<std::string> client_id;
  std::optional<std::string> project_id;
  double confidence = 0.0;

  bool operator==(const Classification&) const = default;
};

inline constexpr double CONFIDENCE_KEYWORD = 0.75;
inline constexpr double CONFIDENCE_REMEMBERED = 0.4;
inline constexpr double CONFIDENCE_INTERNAL = 0.2;
inline constexpr double CONFIDENCE_IDLE = 1.0;
// This program's own window: known for certain, like idle time.
inline constexpr double CONFIDENCE_OWN_WINDOW = 1.0;
// A private window: its category is known for certain, whatever was in it.
inline constexpr double CONFIDENCE_PRIVATE = 1.0;

// Whether a sampled window is this program's own (its application name is PROGRAM_NAME, or
// APP_ID for a window the tray process's application owns, in any letter case as the desktops'
// reporters pass it on): looking at one's tracked time is no client's work. Told by the
// application name alone, so a browser tab or document titled like the program is not taken
// for it.
[[nodiscard]] bool is_own_window(std::string_view app);

// The category of a window from the fixed tables (browsers by title, other applications by name).
[[nodiscard]] std::string categorize(std::string_view app, std::string_view title);

// Reloads the rules when due (when the store's client list changed, else at most once a minute;
// a failed load is reported on standard error and retried at the next block) from the clients of
// `store`, archived ones left out, then decides category and client and updates `memory`. A
// remembered client that is no longer among the rules is forgotten. This program's own window is "admin" with no client
// and leaves the memory as it was, so the client carried over before it still carries over after it.
[[nodiscard]] Classification classify_block(Store& store, ClassifierMemory& memory, std::string_view app,
                                            std::string_view title);

}  // namespace orbanel
