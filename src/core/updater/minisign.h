// Signatures in the minisign format, checked with libsodium: the public key as the agency
// configures it, the signature file that comes with a release, and the check of a file against
// both. Only prehashed signatures (BLAKE2b-512 of the file, algorithm "ED") are accepted.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orbanel {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  std::array<std::uint8_t, 2> algorithm{};  // "ED" (prehashed) or the legacy "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The key from the Base64 of a whole public-key file's text (its comment line and key line).
[[nodiscard]] Result<MinisignKey> parse_minisign_key(std::string_view base64_of_key_file);

// A signature file's text, as `minisign -S` writes it.
[[nodiscard]] Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Standard Base64 (with padding) of raw bytes, and back; none for text that is not Base64.
[[nodiscard]] std::string base64_encode(std::string_view bytes);
[[nodiscard]] Result<std::string> base64_decode(std::string_view text);

// Checks `file` against the signature and the key; the trusted comment when all holds, else the
// reason: another key, a legacy signature, a changed file, a changed comment.
[[nodiscard]] Result<std::string> verify_minisign(const std::filesystem::path& file, const MinisignSignature& signature,
                                                  const MinisignKey& key);

// The value of `name:` among the comment's fields (separated by tabs or spaces); empty when absent.
[[nodiscard]] std::string trusted_comment_field(std::string_view comment, std::string_view name);

}  // namespace orbanel
