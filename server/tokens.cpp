/*
 * Makes the random secrets and ids the server hands out as lowercase hex and hashes device tokens
 * with libsodium, so that only digests need storing and comparing; init_crypto must succeed before
 * the other functions are used.
 */
#include "tokens.h"

#include <sodium.h>

#include <array>
#include <cctype>

#include "core/base/result.h"

namespace orbanel::server {
namespace {

constexpr std::string_view TOKEN_PREFIX = "ot_dev_";

template <std::size_t N>
std::string hex(const std::array<unsigned char, N>& bytes) {
  // sodium_bin2hex writes a terminating NUL, so the buffer needs 2N+1 bytes; pop_back drops it,
  // leaving 64 characters for 32 bytes.
  std::string out(N * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

template <std::size_t N>
std::string random_hex() {
  std::array<unsigned char, N> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return hex(bytes);
}

}  // namespace

Result<void> init_crypto() {
  // sodium_init returns 1 when already initialised, so calling this twice is not an error.
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium could not be initialised"));
  return {};
}

// Seven prefix characters plus 64 hex digits: 71 characters.
std::string new_device_token() { return std::string(TOKEN_PREFIX) + random_hex<32>(); }

std::string token_hash(std::string_view token) {
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  // An unkeyed hash of crypto_generichash_BYTES (32) bytes, a 64-digit hex digest; the same token
  // always gives the same hash, which lookup by hash relies on.
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                     nullptr, 0);
  return hex(digest);
}

bool same_hash(std::string_view a, std::string_view b) {
  // Both are hex digests of one fixed length; only a malformed stored value differs in length.
  if (a.size() != b.size()) return false;
  // sodium_memcmp takes the same time wherever the strings first differ.
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string new_member_id() { return random_hex<8>(); }

std::string new_client_id() { return "client-" + random_hex<16>(); }

std::string new_console_secret() { return random_hex<32>(); }

std::optional<std::string> bearer_token(std::string_view header) {
  // The scheme's name is case-insensitive in HTTP.
  constexpr std::string_view scheme = "bearer ";
  // The header must be longer than "bearer " so that at least one token character can follow.
  if (header.size() <= scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return std::nullopt;
  }
  std::string_view token = header.substr(scheme.size());
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  // Trailing spaces are already trimmed, so "Bearer   " gives none; spaces right after the scheme
  // stay part of the token.
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

}  // namespace orbanel::server
