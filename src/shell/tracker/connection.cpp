#include "shell/tracker/connection.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "core/base/result.h"
#include "core/base/utf8.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_pass.h"
#include "shell/tracker/http_facility.h"

namespace orbanel {
namespace {

// Touched on the main thread only: the bridge runs the calls there and the keyring answers there.
struct Connection {
  std::optional<SettingsStore> settings;
  Store* store = nullptr;
  std::string os_name;  // what sync names the device's system with
  std::chrono::milliseconds credential_limit = kCredentialTimeLimit;
  bool loaded = false;
  std::optional<std::string> api_url;  // the stored address
  bool configured = false;             // a token for it was read or accepted
  bool connecting = false;
  std::vector<CommandDone> waiting;  // state calls that came before the stores were read
};

Connection& connection() {
  static Connection c;
  return c;
}

std::optional<std::string> stored_text(const SettingsStore& settings, const char* key) {
  auto value = settings_get(settings, key);
  if (!value) {
    log_line("connection", value.error());
    return std::nullopt;
  }
  if (!value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->get<std::string>();
}

Json state_json() {
  auto& c = connection();
  Json j;
  j["apiUrl"] = c.api_url ? Json(*c.api_url) : Json(nullptr);
  j["configured"] = c.configured;
  const char* local = std::getenv(LOCAL_SERVER_ENV);
  j["localServer"] = local && *local && valid_utf8(local) ? Json(local) : Json(nullptr);
  return j;
}

void finish_loading(std::optional<std::string> token) {
  auto& c = connection();
  if (c.api_url && token && !token->empty()) {
    set_sync_config(*c.api_url, *token);
    c.configured = true;
  }
  c.loaded = true;
  auto waiting = std::move(c.waiting);
  c.waiting.clear();
  for (auto& done : waiting) done(state_json());
}

// A token left in the settings file by an earlier installation goes into the keyring; the file
// keeps it until the keyring has it.
void take_over_legacy_token() {
  auto& c = connection();
  auto legacy = stored_text(*c.settings, LEGACY_TOKEN_KEY);
  if (!legacy) return finish_loading(std::nullopt);
  credential_set(
      *legacy,
      [legacy](Result<Json> stored) {
        if (!stored) {
          log_line("connection", stored.error());
        } else if (auto removed = settings_delete(*connection().settings, LEGACY_TOKEN_KEY); !removed) {
          log_line("connection", removed.error());
        }
        finish_loading(legacy);  // usable this run even when the keyring refused it
      },
      c.credential_limit);
}

// The probe's outcome, carried from its thread back to the main loop.
struct ProbeDone {
  std::string api_url;
  std::string token;
  Result<Json> answer;
  CommandDone done;
};

void accept_connection(const ProbeDone& probe, CommandDone done) {
  // The keyring first: if it refuses, the address on file still matches the token there.
  credential_set(
      probe.token,
      [api_url = probe.api_url, token = probe.token, done = std::move(done)](Result<Json> stored) {
        auto& c = connection();
        c.connecting = false;
        if (!stored) return done(std::unexpected(stored.error()));
        if (auto saved = settings_set(*c.settings, API_URL_KEY, api_url); !saved)
          return done(std::unexpected(saved.error()));
        set_sync_config(api_url, token);
        c.api_url = api_url;
        c.configured = true;
        // Whatever waits unsynced goes to this server now, whichever server the rows were made for.
        if (c.store) sync_now(*c.store, c.os_name);
        done(Json{{"connected", true}, {"apiUrl", api_url}});
      },
      connection().credential_limit);
}

gboolean on_probe_done(gpointer data) {
  std::unique_ptr<ProbeDone> probe(static_cast<ProbeDone*>(data));
  auto& c = connection();
  if (!probe->answer) {
    c.connecting = false;
    probe->done(Json{{"connected", false}, {"status", nullptr}, {"error", probe->answer.error()}});
    return G_SOURCE_REMOVE;
  }
  const int status = (*probe->answer)["status"].get<int>();
  if (status < 200 || status > 299) {
    c.connecting = false;
    probe->done(Json{{"connected", false}, {"status", status}});
    return G_SOURCE_REMOVE;
  }
  CommandDone done = std::move(probe->done);
  accept_connection(*probe, std::move(done));
  return G_SOURCE_REMOVE;
}

}  // namespace

void connection_start(const SettingsStore& settings, Store& store, const std::string& os_name,
                      std::chrono::milliseconds credential_limit) {
  auto& c = connection();
  c.settings = settings;
  c.store = &store;
  c.os_name = os_name;
  c.credential_limit = credential_limit;
  c.api_url = stored_text(settings, API_URL_KEY);
  credential_get(
      [](Result<Json> token) {
        if (!token) {
          log_line("connection", token.error());
          return finish_loading(std::nullopt);
        }
        if (token->is_string() && !token->get_ref<const std::string&>().empty())
          return finish_loading(token->get<std::string>());
        take_over_legacy_token();
      },
      credential_limit);
}

void connection_state(CommandDone done) {
  auto& c = connection();
  if (!c.loaded) {
    c.waiting.push_back(std::move(done));
    return;
  }
  done(state_json());
}

void connection_connect(const std::string& api_url, const std::string& token, CommandDone done) {
  auto& c = connection();
  if (!c.loaded) return done(std::unexpected(std::string("connect: the stored connection is still being read")));
  if (c.connecting) return done(std::unexpected(std::string("connect: a connection is already being made")));
  if (token.empty()) return done(std::unexpected(std::string("connect: the device token is empty")));
  if (std::ranges::any_of(token, [](unsigned char ch) { return ch < 0x20 || ch == 0x7f; })) {
    return done(std::unexpected(std::string("connect: the device token has characters that are not allowed")));
  }
  if (auto url = page_request_url(api_url, PROBE_PATH); !url) {
    std::string_view why = url.error();
    if (why.starts_with("http_get: ")) why.remove_prefix(std::string_view("http_get: ").size());
    return done(std::unexpected("connect: " + std::string(why)));
  }
  c.connecting = true;
  auto probe = std::make_unique<ProbeDone>(ProbeDone{api_url, token, Json(nullptr), std::move(done)});
  std::thread([probe = std::move(probe)]() mutable {
    probe->answer = page_http_get(PageHttpGet{probe->api_url, PROBE_PATH, probe->token});
    g_idle_add(on_probe_done, probe.release());
  }).detach();
}

void connection_reset() { connection() = Connection{}; }

}  // namespace orbanel
