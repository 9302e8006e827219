#include "core/tracking/classifier.h"

#include <algorithm>
#include <chrono>

#include "core/base/log.h"
#include "core/config/app_identity.h"
#include "core/store/store.h"
#include "core/base/text_util.h"
#include "core/tracking/private_windows.h"

namespace orbanel {
namespace {

using namespace std::chrono_literals;

constexpr auto RULES_MAX_AGE = 60s;
constexpr std::chrono::seconds CLIENT_MEMORY{900};

struct Row {
  std::string_view category;
  std::initializer_list<std::string_view> keywords;
};

bool is_browser(std::string_view a) {
  return contains_any(a, {"chrome", "safari", "firefox", "arc", "brave", "opera", "edge", "vivaldi", "google chrome",
                          "microsoft edge"});
}

// Tested against the lower-cased title plus one space, top to bottom. The trailing space lets an
// entry ending in a space match at the very end of a title ("home / x").
std::string_view browser_category(std::string_view w) {
  static const Row table[] = {
      {"email",
       {"gmail", "protonmail", "outlook.live.com", "outlook.office.com", "outlook.office365.com", "mail.google.com",
        "mail.yahoo.com"}},
      {"advertising",
       {"facebook ads", "meta business", "google ads", "tiktok ads", "ads manager", "business.facebook.com",
        "adsmanager.facebook.com", "ads.google.com"}},
      {"funnel_building", {"gohighlevel", "highlevel", "ghl"}},
      {"content_creation", {"google docs", "google sheets", "notion -", "notion.so", "notion.com"}},
      {"design", {"canva", "figma"}},
      {"meeting", {"meet.google.com", "zoom.us", "teams.microsoft.com", "teams.live.com"}},
      {"communication", {"slack", "whatsapp", "discord", "web.telegram.org"}},
      {"development", {"github", "gitlab", "stackoverflow", "stack overflow", "bitbucket", "codepen", "codesandbox"}},
      // X's own domain is anchored ("//x.com", " x.com") so that "netflix.com" or "dropbox.com"
      // do not count as social media; "/ x " is the end of its page titles.
      {"social_media",
       {"instagram", "linkedin", "facebook.com", "twitter.com", "//x.com", " x.com", "/ x ", "tiktok.com"}},
      {"break", {"youtube", "netflix", "twitch", "disney+", "hbo", "primevideo", "spotify"}},
      {"analytics", {"analytics", "looker", "data studio", "mixpanel", "hotjar"}},
      {"planning", {"asana", "trello", "clickup", "calendar.google.com", "monday.com"}},
      {"ai_tools", {"chatgpt", "chat.openai.com", "claude.ai"}},
  };
  for (const Row& row : table) {
    if (contains_any(w, row.keywords)) return row.category;
  }
  return "research";
}

std::string_view application_category(std::string_view a, std::string_view t) {
  if (contains_any(a, {"whatsapp", "telegram", "slack", "discord", "messages", "signal"})) return "communication";
  if (contains_any(a, {"claude", "chatgpt", "cursor"})) return "ai_tools";
  if (contains_any(a, {"figma", "canva", "photoshop", "illustrator", "sketch", "affinity"})) return "design";
  if (contains_any(a, {"code", "terminal", "iterm", "warp", "xcode", "intellij", "webstorm"})) return "development";
  if (contains_any(a, {"zoom", "facetime", "teams", "webex"}) ||
      (a.find("meet") != std::string_view::npos && a.find("reminders") == std::string_view::npos))
    return "meeting";
  if (contains_any(a, {"notion", "word", "pages", "obsidian", "google docs", "google sheets", "excel", "numbers"}))
    return "content_creation";
  if (contains_any(a, {"mail", "outlook", "thunderbird", "spark"})) return "email";
  if (contains_any(a, {"calendar", "reminders", "todoist", "things"})) return "planning";
  if (contains_any(a, {"spotify", "music", "podcasts", "vlc"})) return "break";
  if (contains_any(a, {"finder", "preview", "calculator", "system preferences", "system settings", "activity monitor",
                       "keychain", "disk utility"}))
    return "admin";
  if (contains_any(t, {"meeting", "call"})) return "meeting";
  return "research";
}

std::string_view category_of(std::string_view a, std::string_view t) {
  if (is_browser(a)) {
    std::string w;
    w.reserve(t.size() + 1);
    w.append(t).push_back(' ');
    return browser_category(w);
  }
  return application_category(a, t);
}

void reload_rules_if_due(Store& store, ClassifierMemory& memory, MonoInstant now) {
  // Read before the list: a change made while it is read brings another load at the next block.
  const std::uint64_t generation = store.clients_generation();
  if (memory.rules_loaded_at && now - *memory.rules_loaded_at <= RULES_MAX_AGE && generation == memory.rules_generation)
    return;
  auto clients = store.get_clients();
  if (!clients) {
    // Keep the old rules and the old load time so that the next block tries again.
    log_line("", "Failed to load client rules: " + clients.error());
    return;
  }
  std::vector<ClientRule> rules;
  rules.reserve(clients->size());
  for (const Client& c : *clients) {
    if (c.id == "internal" || c.archived) continue;
    rules.push_back(rule_from_client(c));
  }
  // A client without a rule now (archived) is not carried over to the next blocks either.
  const auto remembered = [&](const ClientRule& r) { return r.client_id == memory.last_client_id; };
  if (memory.last_client_id && std::none_of(rules.begin(), rules.end(), remembered)) {
    memory.last_client_id.reset();
    memory.last_client_project.reset();
  }
  memory.rules = std::move(rules);
  memory.rules_loaded_at = now;
  memory.rules_generation = generation;
}

}  // namespace

ClientRule rule_from_client(const Client& client) {
  ClientRule rule{.client_id = client.id, .keywords = {}, .url_patterns = {}, .project = std::nullopt};
  for (const std::string& k : client.keywords) {
    std::string lower = to_lower_utf8(k);
    // An empty keyword is a substring of every title; dropping it keeps such a client from
    // taking all time.
    if (!lower.empty()) rule.keywords.push_back(std::move(lower));
  }
  for (const std::string& u : client.urls) rule.url_patterns.push_back(to_lower_utf8(u));
  return rule;
}

bool is_own_window(std::string_view app) {
  static const std::string own_id = to_lower_utf8(APP_ID);
  const std::string a = to_lower_utf8(app);
  return a == PROGRAM_NAME || a == own_id;
}

std::string categorize(std::string_view app, std::string_view title) {
  return std::string(category_of(to_lower_utf8(app), to_lower_utf8(title)));
}

Classification classify_block(Store& store, ClassifierMemory& memory, std::string_view app, std::string_view title) {
  // A private window is no client's, and leaves the memory as it was: nothing of it is carried
  // over to the next block.
  if (is_private_block(app, title)) {
    return Classification{.category = PRIVATE_CATEGORY,
                          .client_id = std::nullopt,
                          .project_id = std::nullopt,
                          .confidence = CONFIDENCE_PRIVATE};
  }
  if (is_own_window(app)) {
    return Classification{.category = "admin",
                          .client_id = std::nullopt,
                          .project_id = std::nullopt,
                          .confidence = CONFIDENCE_OWN_WINDOW};
  }
  const MonoInstant now = app_clock().monotonic();
  reload_rules_if_due(store, memory, now);

  const std::string t = to_lower_utf8(title);
  Classification out{.category = std::string(category_of(to_lower_utf8(app), t)),
                     .client_id = std::nullopt,
                     .project_id = std::nullopt,
                     .confidence = 0.0};

  for (const ClientRule& rule : memory.rules) {
    for (const std::string& keyword : rule.keywords) {
      if (t.find(keyword) == std::string::npos) continue;
      out.client_id = rule.client_id;
      out.project_id = rule.project;
      out.confidence = CONFIDENCE_KEYWORD;
      memory.last_client_id = rule.client_id;
      memory.last_client_project = rule.project;
      memory.last_client_at = now;
      return out;
    }
  }
  if (memory.last_client_id &&
      std::chrono::duration_cast<std::chrono::seconds>(now - memory.last_client_at) < CLIENT_MEMORY) {
    out.client_id = memory.last_client_id;
    out.project_id = memory.last_client_project;
    out.confidence = CONFIDENCE_REMEMBERED;
    return out;
  }
  out.client_id = "internal";
  out.confidence = CONFIDENCE_INTERNAL;
  return out;
}

}  // namespace orbanel
