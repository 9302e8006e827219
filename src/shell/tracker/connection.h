// The tracker's connection to the agency server. The tracker owns it: at start it reads the
// server's address (settings store, "apiUrl") and the device token (keyring) itself and hands
// them to sync before any page asks, so uploads go on whether or not a window was ever opened.
// Connecting checks a token against a server first and only then stores and uses it. The page
// learns the address and whether a token is held, never the token.
#pragma once

#include <chrono>
#include <string>

#include "core/commands/commands.h"
#include "core/store/store.h"
#include "shell/tracker/credential_store.h"
#include "shell/tracker/settings_store.h"

namespace orbanel {

// Where earlier installations kept the token, in clear text in the settings file; moved into the
// keyring at the first start that finds it there.
inline constexpr const char* LEGACY_TOKEN_KEY = "deviceToken";
inline constexpr const char* API_URL_KEY = "apiUrl";
// The address of a local agency server the run script started for this session; the connection
// screen offers it.
inline constexpr const char* LOCAL_SERVER_ENV = "ORBANEL_TRACKER_LOCAL_SERVER";

// Reads the stored address and token and configures sync when both are there; then answers the
// state calls that waited for it. Sync's uploads use `store` and name the system `os_name`. Main thread (the
// keyring answers through the default GLib main context).
void connection_start(const SettingsStore& settings, Store& store, const std::string& os_name,
                      std::chrono::milliseconds credential_limit = kCredentialTimeLimit);

// {"apiUrl": stored address or null, "configured": a token is held for it,
//  "localServer": the local server's address or null}, once start-up has read the stores.
void connection_state(CommandDone done);

// GET PROBE_PATH of `api_url` with `token`. On a 2xx answer: the token into the keyring, the
// address into the settings store, both into sync, and a first sync pass. Answers
// {"connected": true, "apiUrl"} or, refused, {"connected": false, "status": <the status>} or,
// with no answer from the server, {"connected": false, "status": null, "error": <why>}; a
// failure to store is an error. Nothing is stored or changed unless the server accepted.
void connection_connect(const std::string& api_url, const std::string& token, CommandDone done);

// Back to the state before connection_start (tests).
void connection_reset();

}  // namespace orbanel
