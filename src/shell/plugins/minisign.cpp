/*
 * Parses minisign public keys and checks .minisig signatures with libsodium. Both accept the plain
 * file or its Base64 form, split it into lines, decode the Base64 line and slice fixed offsets
 * from the raw bytes. A signature holds only when the key ids match, the Ed25519 signature
 * verifies, and the global signature verifies over the signature plus the trusted comment.
 */
#include "shell/plugins/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/base64.hpp"

namespace tarnel::shell::plugins {
namespace {

std::optional<std::string> base64_bytes(std::string_view text) { return base64_decode(text, " \r\n\t"); }

// Splits at LF and drops one trailing CR, so "a\r\nb\n" gives ["a", "b"]. A final newline adds no
// empty line, and empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The file text itself, or the file text decoded from Base64.
std::string file_text(std::string_view text) {
  // Text not starting with the comment header is taken as Base64. Undecodable input becomes empty
  // text, which has too few lines and fails the caller's check.
  if (text.starts_with("untrusted comment:")) return std::string(text);
  auto decoded = base64_bytes(text);
  return decoded ? *decoded : std::string();
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const std::string invalid = "invalid update public key";
  auto file = file_text(text);
  auto lines = lines_of(file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return std::unexpected(invalid);
  auto raw = base64_bytes(lines[1]);
  // The 42 raw bytes are 2 algorithm bytes ("Ed"), an 8-byte key id at offset 2 and the 32-byte
  // Ed25519 key at offset 10.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return std::unexpected(invalid);
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature, std::string_view data) {
  if (sodium_init() < 0) return std::unexpected(std::string("signature check unavailable"));
  auto file = file_text(signature);
  auto lines = lines_of(file);
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(trusted_prefix))
    return std::unexpected(std::string("invalid update signature"));
  auto raw = base64_bytes(lines[1]);
  auto global = base64_bytes(lines[3]);
  // The 74 raw bytes are 2 algorithm bytes, the 8-byte key id and the 64-byte signature at offset
  // 10. The global signature on the fourth line is 64 bytes on its own.
  if (!raw || raw->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("invalid update signature"));
  auto algorithm = raw->substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return std::unexpected(std::string("invalid update signature"));
  if (std::memcmp(raw->data() + 2, key.key_id.data(), 8) != 0)
    return std::unexpected(std::string("update signed with another key"));
  auto* sig = reinterpret_cast<const unsigned char*>(raw->data() + 10);

  std::string message(data);
  if (algorithm == "ED") {
    // For "ED" the message becomes the 64-byte unkeyed BLAKE2b digest of the data; for "Ed" the
    // data itself is verified.
    message.assign(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  }
  if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                  key.key.data()) != 0)
    return std::unexpected(std::string("update signature does not verify"));

  // The trusted comment is bound to the signature by the global signature.
  std::string comment(lines[2].substr(trusted_prefix.size()));
  // The global signature covers the 64 signature bytes followed by the comment after its prefix,
  // so an edited trusted comment fails here.
  std::string signed_comment(raw->data() + 10, crypto_sign_BYTES);
  signed_comment += comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return std::unexpected(std::string("update trusted comment does not verify"));
  return comment;
}

}  // namespace tarnel::shell::plugins
