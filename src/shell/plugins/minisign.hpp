#pragma once

// Verification of minisign signatures (Ed25519; "ED" signs the BLAKE2b-512 digest of the file,
// the older "Ed" the file itself) with a public key in minisign's own two-line file form.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/command.hpp"

namespace tarnel::shell::plugins {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// `text`: the public-key file ("untrusted comment: ...\n<base64>\n"), or that file in Base64 as
// the configuration carries it. Fails with "invalid update public key".
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Checks `signature` (a .minisig file, or that file in Base64) over `data`: the key id must be
// the key's, the signature must verify, and so must the global signature over the trusted
// comment. Answers that trusted comment (verified); fails with a short message naming what did
// not hold.
Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature, std::string_view data);

}  // namespace tarnel::shell::plugins
