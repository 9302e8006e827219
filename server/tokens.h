// Device tokens: 256 random bits, shown once when a member is added and kept only as a hash,
// so that a copy of the server's data does not let anybody upload as a member.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orbanel::server {

// libsodium's one-time set-up; every other function here needs it first.
[[nodiscard]] Result<void> init_crypto();

// "ot_dev_" and 64 lower-case hexadecimal digits of fresh random bytes.
[[nodiscard]] std::string new_device_token();
// The stored form of a token: BLAKE2b-256 of its text, in hexadecimal.
[[nodiscard]] std::string token_hash(std::string_view token);
// Compares two hashes in time that does not depend on where they differ.
[[nodiscard]] bool same_hash(std::string_view a, std::string_view b);

// A member's public identifier: 16 random hexadecimal digits.
[[nodiscard]] std::string new_member_id();
// A new client's identifier: "client-" and 32 random hexadecimal digits.
[[nodiscard]] std::string new_client_id();
// A console sign-in link's secret or a console session's id: 64 random hexadecimal digits,
// kept by the server only as token_hash().
[[nodiscard]] std::string new_console_secret();

// The token of an "Authorization: Bearer <token>" header; none for any other form.
[[nodiscard]] std::optional<std::string> bearer_token(std::string_view header);

}  // namespace orbanel::server
