#include "core/tracking/private_windows.h"

#include <algorithm>
#include <array>

#include "core/base/text_util.h"
#include "core/base/utf8.h"

namespace orbanel {
namespace {

// Private-browsing windows name themselves in their title, in the browser's language; the
// password managers are told by their application name.
const std::array<PrivateRule, 10> BUILTIN_RULES{{
    {PRIVATE_RULE_TITLE, "Navegación privada"},
    {PRIVATE_RULE_TITLE, "Modo incógnito"},
    {PRIVATE_RULE_TITLE, "InPrivate"},
    {PRIVATE_RULE_TITLE, "Private Browsing"},
    {PRIVATE_RULE_APP, "KeePassXC"},
    {PRIVATE_RULE_APP, "1Password"},
    {PRIVATE_RULE_APP, "Bitwarden"},
    {PRIVATE_RULE_APP, "Seahorse"},
    {PRIVATE_RULE_APP, "Contraseñas y claves"},
    {PRIVATE_RULE_APP, "KWalletManager"},
}};

std::size_t character_count(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    text.remove_prefix(decode_utf8_front(text).length);
    ++n;
  }
  return n;
}

bool same_rule(const PrivateRule& a, const PrivateRule& b) {
  return a.kind == b.kind && to_lower_utf8(a.text) == to_lower_utf8(b.text);
}

bool known_kind(std::string_view kind) {
  return kind == PRIVATE_RULE_APP || kind == PRIVATE_RULE_TITLE || kind == PRIVATE_RULE_URL;
}

WindowInfo private_stand_in() { return WindowInfo{PRIVATE_LABEL, PRIVATE_LABEL}; }

// `rules` with their texts lower-cased and the empty ones left out (an empty text is in every
// window): what a window is compared with.
std::vector<PrivateRule> lowered(std::span<const PrivateRule> rules) {
  std::vector<PrivateRule> out;
  out.reserve(rules.size());
  for (const PrivateRule& rule : rules) {
    if (std::string needle = to_lower_utf8(rule.text); !needle.empty()) out.push_back({rule.kind, std::move(needle)});
  }
  return out;
}

// Whether the window matches one of `needles` (lowered). Only the window is lower-cased here, so
// a sample costs one pass over its names whatever the number of rules.
bool matches_lowered(std::span<const PrivateRule> needles, std::string_view app, std::string_view title,
                     std::optional<std::string_view> url) {
  if (needles.empty()) return false;
  const std::string a = to_lower_utf8(app);
  const std::string t = to_lower_utf8(title);
  const std::string u = url ? to_lower_utf8(*url) : std::string();
  for (const PrivateRule& rule : needles) {
    const auto in = [&](const std::string& hay) { return hay.find(rule.text) != std::string::npos; };
    if (rule.kind == PRIVATE_RULE_APP && in(a)) return true;
    if (rule.kind == PRIVATE_RULE_TITLE && in(t)) return true;
    if (rule.kind == PRIVATE_RULE_URL && (in(u) || in(t))) return true;
  }
  return false;
}

}  // namespace

std::span<const PrivateRule> builtin_private_rules() { return BUILTIN_RULES; }

bool is_private_window(std::span<const PrivateRule> rules, std::string_view app, std::string_view title,
                       std::optional<std::string_view> url) {
  return matches_lowered(lowered(rules), app, title, url);
}

bool is_private_block(std::string_view app, std::string_view title) {
  return app == PRIVATE_LABEL && title == PRIVATE_LABEL;
}

Result<PrivateRule> checked_private_rule(std::span<const PrivateRule> list, PrivateRule rule) {
  if (!known_kind(rule.kind)) {
    return std::unexpected(std::string("Elige si la regla mira la aplicación, el título o la dirección"));
  }
  rule.text = std::string(trimmed(rule.text));
  if (rule.text.empty()) return std::unexpected(std::string("Escribe el texto de la regla"));
  if (!valid_utf8(rule.text)) return std::unexpected(std::string("La regla tiene caracteres no válidos"));
  if (character_count(rule.text) > MAX_PRIVATE_RULE_CHARS) {
    return std::unexpected("La regla tiene más de " + std::to_string(MAX_PRIVATE_RULE_CHARS) + " caracteres");
  }
  const auto same = [&](const PrivateRule& r) { return same_rule(r, rule); };
  if (std::ranges::any_of(builtin_private_rules(), same)) {
    return std::unexpected(std::string("Esa regla ya viene incluida"));
  }
  if (std::ranges::any_of(list, same)) return std::unexpected(std::string("Esa regla ya está en la lista"));
  if (list.size() >= MAX_PRIVATE_RULES) {
    return std::unexpected("La lista ya tiene " + std::to_string(MAX_PRIVATE_RULES) +
                           " reglas: quita alguna antes de añadir otra");
  }
  return rule;
}

bool PrivateWindowPlatform::is_private(const WindowInfo& window) {
  std::lock_guard lock(mutex_);
  const std::uint64_t generation = store_->private_rules_generation();
  if (generation != rules_generation_) {
    auto member = store_->get_private_rules(PrivateRuleList::member);
    auto agency = store_->get_private_rules(PrivateRuleList::agency);
    // Lists that cannot be read now leave the last ones read in force, and are tried again at the
    // next sample.
    // The texts are lowered once here, not at every sample.
    if (member && agency) {
      std::vector<PrivateRule> all(BUILTIN_RULES.begin(), BUILTIN_RULES.end());
      all.insert(all.end(), member->begin(), member->end());
      all.insert(all.end(), agency->begin(), agency->end());
      rules_ = lowered(all);
      rules_generation_ = generation;
    } else if (rules_.empty()) {
      rules_ = lowered(BUILTIN_RULES);
    }
  }
  return matches_lowered(rules_, window.app_name, window.title, std::nullopt);
}

std::optional<WindowInfo> PrivateWindowPlatform::frontmost_window() {
  auto window = inner_->frontmost_window();
  if (window && is_private(*window)) return private_stand_in();
  return window;
}

std::vector<WindowInfo> PrivateWindowPlatform::on_screen_windows() {
  auto windows = inner_->on_screen_windows();
  for (WindowInfo& w : windows) {
    if (is_private(w)) w = private_stand_in();
  }
  return windows;
}

bool PrivateWindowPlatform::private_window_in_front() {
  const auto window = inner_->frontmost_window();
  return window && is_private(*window);
}

bool PrivateWindowPlatform::capture_screen(const std::filesystem::path& png_path) {
  if (private_window_in_front()) return false;
  return inner_->capture_screen(png_path);
}

std::optional<PendingScreenshot> PrivateWindowPlatform::grab_screen(const std::filesystem::path& png_path) {
  if (private_window_in_front()) return std::nullopt;
  return inner_->grab_screen(png_path);
}

}  // namespace orbanel
