// Private windows: the rules that make a window private, and the platform the monitor and the
// screenshot loop sample through, which never lets a private window's name or title past it.
// A private window reaches them as a window whose application and title are both
// PRIVATE_LABEL, and no screen picture is taken while one is in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"
#include "core/store/store.h"
#include "platform/platform.h"

namespace orbanel {

inline constexpr const char* PRIVATE_RULE_APP = "app";
inline constexpr const char* PRIVATE_RULE_TITLE = "title";
inline constexpr const char* PRIVATE_RULE_URL = "url";

inline constexpr std::size_t MAX_PRIVATE_RULES = 200;       // per list
inline constexpr std::size_t MAX_PRIVATE_RULE_CHARS = 200;  // characters, not bytes

// On from the first start and never removed: private-browsing windows and the common password
// managers.
[[nodiscard]] std::span<const PrivateRule> builtin_private_rules();

// Whether a window with this application name, title and (where the desktop tells it) address
// matches one of `rules`, each looked for as a piece of text in any letter case. Desktops tell
// no address, so an address rule is also looked for in the title, where browsers show it for
// some pages.
[[nodiscard]] bool is_private_window(std::span<const PrivateRule> rules, std::string_view app, std::string_view title,
                                     std::optional<std::string_view> url = std::nullopt);

// Whether a stored or sampled block is one of a private window (its application and title are
// both PRIVATE_LABEL).
[[nodiscard]] bool is_private_block(std::string_view app, std::string_view title);

// `rule` as it is to be added to `list`: its text trimmed. Refused, in the member's language: an
// unknown kind, an empty text, one over 200 characters, one already in the list or built in (in
// any letter case), and a list that already holds 200 rules.
[[nodiscard]] Result<PrivateRule> checked_private_rule(std::span<const PrivateRule> list, PrivateRule rule);

// The platform as the sampling threads see it: `inner` with every window that the built-in rules,
// the member's or the agency's make private shown as PRIVATE_LABEL, and no screen picture while
// such a window is in front. The rules are read again from `store` when they change there; when
// they cannot be read, the last ones read stay. Both outlive this (the process's).
class PrivateWindowPlatform final : public Platform {
 public:
  PrivateWindowPlatform(Platform& inner, Store& store) : inner_(&inner), store_(&store) {}

  double idle_seconds() override { return inner_->idle_seconds(); }
  std::optional<WindowInfo> frontmost_window() override;
  std::vector<WindowInfo> on_screen_windows() override;
  bool microphone_in_use() override { return inner_->microphone_in_use(); }
  bool screen_capture_allowed() override { return inner_->screen_capture_allowed(); }
  bool request_screen_capture() override { return inner_->request_screen_capture(); }
  void open_screen_capture_settings() override { inner_->open_screen_capture_settings(); }
  bool capture_screen(const std::filesystem::path& png_path) override;
  std::optional<PendingScreenshot> grab_screen(const std::filesystem::path& png_path) override;
  std::string os_name() override { return inner_->os_name(); }
  Result<std::filesystem::path> app_data_dir() override { return inner_->app_data_dir(); }
  Result<bool> autostart_registered() override { return inner_->autostart_registered(); }
  Result<void> register_autostart() override { return inner_->register_autostart(); }
  Result<void> unregister_autostart() override { return inner_->unregister_autostart(); }
  WindowAccessState window_access() override { return inner_->window_access(); }
  Result<void> install_window_reporter() override { return inner_->install_window_reporter(); }

 private:
  Platform* inner_;
  Store* store_;
  std::mutex mutex_;                // the sampling and the screenshot threads both ask
  std::vector<PrivateRule> rules_;  // every list's rules, their texts lowered
  std::uint64_t rules_generation_ = std::numeric_limits<std::uint64_t>::max();

  [[nodiscard]] bool is_private(const WindowInfo& window);
  [[nodiscard]] bool private_window_in_front();
};

}  // namespace orbanel
