// The device token in the desktop's Secret Service (libsecret), under a schema of the app's own.
// Never written to a file. Every call is asynchronous with a time limit: a locked keyring can
// hold a synchronous call behind an unlock prompt for as long as nobody answers.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/base/result.h"
#include "core/records/records.h"

namespace orbanel {

inline constexpr std::chrono::seconds kCredentialTimeLimit{60};

// Each call answers once, on the thread running the default GLib main context: the token (or
// null when none is stored), or null after set/delete, or an error text.
using CredentialDone = std::function<void(Result<Json>)>;

void credential_get(CredentialDone done, std::chrono::milliseconds limit = kCredentialTimeLimit);
void credential_set(const std::string& token, CredentialDone done,
                    std::chrono::milliseconds limit = kCredentialTimeLimit);
void credential_delete(CredentialDone done, std::chrono::milliseconds limit = kCredentialTimeLimit);

}  // namespace orbanel
