/*
 * Parses minisign public keys and signature files and checks a file against them with libsodium.
 * Both parsers split text with lines_of, decode lines with base64_decode and slice fixed-size
 * fields out of the bytes by offset. verify_minisign compares key ids, hashes the file with
 * BLAKE2b-512, verifies the Ed25519 signature over that hash and then the global signature over
 * signature plus trusted comment. trusted_comment_field reads one field out of the returned
 * comment.
 */
#include "core/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace orbanel {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // The static runs sodium_init on the first call only, and its result, including a failure, is
  // kept for the rest of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a text, without their "\r\n" or "\n" ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  // Example: "a\r\nb\n" gives {"a", "b"}; a final newline adds no empty line, but "a\n\nb" keeps
  // its empty middle line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  // Copies exactly N bytes with no length check; every caller slices from a buffer whose size it
  // has already checked.
  std::memcpy(out.data(), from.data(), N);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  if (!sodium_ready()) return {};
  // The encoded length counts the terminating NUL, which strlen trims: 3 bytes give a 5-byte
  // buffer and 4 characters. A libsodium failure returns empty text, just like encoding nothing.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium cannot start"));
  // An upper bound on the decoded size: 8 characters allow 9 bytes, of which at most 6 are used;
  // length receives the real count.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, so whitespace inside the text fails, and the end check refuses
  // anything trailing after valid Base64.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected(std::string("not Base64"));
  }
  out.resize(length);
  return out;
}

Result<MinisignKey> parse_minisign_key(std::string_view base64_of_key_file) {
  // The configured key is Base64 of the whole key file, so decoding happens twice: once for the
  // file's text, then for its second line.
  auto file = base64_decode(base64_of_key_file);
  if (!file) return std::unexpected("the public key is not Base64");
  const auto lines = lines_of(*file);
  // "untrusted comment: ..." then the key: "Ed", the key id and the 32 key bytes, in Base64.
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
    return std::unexpected(std::string("the public key is not a minisign public key"));
  }
  auto raw = base64_decode(lines[1]);
  // The 42 bytes are 2 for "Ed", 8 for the key id and 32 for the key; lines after the second are
  // ignored.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    return std::unexpected(std::string("the public key is not a minisign public key"));
  }
  MinisignKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.public_key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  const std::string malformed = "the signature is not a minisign signature";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(malformed);
  }
  auto raw = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the algorithm is judged in
  // verify_minisign, not here.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return std::unexpected(malformed);
  MinisignSignature s;
  copy_bytes(s.algorithm, std::string_view(*raw).substr(0, 2));
  copy_bytes(s.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(s.signature, std::string_view(*raw).substr(10, 64));
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(s.global_signature, *global);
  return s;
}

Result<std::string> verify_minisign(const std::filesystem::path& file, const MinisignSignature& signature,
                                    const MinisignKey& key) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium cannot start"));
  // Key ids are compared before the file is opened, so a signature made with another key fails
  // without any hashing.
  if (signature.key_id != key.key_id) return std::unexpected(std::string("the signature was made with another key"));
  if (signature.algorithm != std::array<std::uint8_t, 2>{'E', 'D'}) {
    // The legacy form signs the file itself, not its hash; it is refused outright.
    return std::unexpected(std::string("the signature is of the legacy kind, not prehashed"));
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + file.filename().string());
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(64 * 1024);
  // The last read stops short and sets eof and fail, yet its partial chunk is still hashed through
  // gcount; only bad marks a real read error.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = in.gcount();
    if (got > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(got));
    }
  }
  if (in.bad()) return std::unexpected("cannot read " + file.filename().string());
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.public_key.data()) != 0) {
    return std::unexpected(std::string("the file does not match its signature"));
  }
  // The trusted comment is signed together with the file's signature.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  signed_comment += signature.trusted_comment;
  // The message is the 64 signature bytes followed directly by the comment, with no separator.
  // This check runs only after the file has matched.
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.public_key.data()) != 0) {
    return std::unexpected(std::string("the trusted comment does not match its signature"));
  }
  return signature.trusted_comment;
}

std::string trusted_comment_field(std::string_view comment, std::string_view name) {
  // Example: "timestamp:123 file:app.tar.gz" with name "file" gives "app.tar.gz"; "files:x" does
  // not match, and a bare "file:" matches with an empty value. The first matching field wins.
  while (!comment.empty()) {
    const auto start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    const auto end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      return std::string(field.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end);
  }
  return {};
}

}  // namespace orbanel
