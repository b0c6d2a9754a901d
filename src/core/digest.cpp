/*
 * Hexadecimal digests through OpenSSL's EVP interface: one-shot SHA-1 and SHA-256, and a streaming
 * SHA-1 whose context lives as long as the object. Every result goes through lower_hex.
 * digest_matches compares a lower-case digest with an expected value written in either case.
 */
#include "core/digest.hpp"

#include <openssl/evp.h>

#include "core/hex.hpp"

namespace tarnel {
namespace {

std::string digest_text(const unsigned char* digest, unsigned int length) {
  return lower_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string one_shot_hex(std::string_view bytes, const EVP_MD* algorithm) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr);
  return digest_text(digest, length);
}

// The algorithms are fetched from the provider once; EVP_sha1() and friends would be looked up
// again for every digest.
const EVP_MD* sha1_algorithm() {
  // Fetched on the first call and kept for the process; if the fetch fails, the built-in EVP_sha1
  // is used instead.
  static const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return fetched != nullptr ? fetched : EVP_sha1();
}

const EVP_MD* sha256_algorithm() {
  static const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

// The context is created and initialised once here, so update() calls simply feed it in order.
Sha1Stream::Sha1Stream() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, sha1_algorithm(), nullptr); }

Sha1Stream::~Sha1Stream() { EVP_MD_CTX_free(ctx_); }

void Sha1Stream::update(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }

std::string Sha1Stream::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, digest, &length);
  return digest_text(digest, length);
}

std::string sha1_hex(std::string_view bytes) { return one_shot_hex(bytes, sha1_algorithm()); }

std::string sha256_hex(std::string_view bytes) { return one_shot_hex(bytes, sha256_algorithm()); }

bool digest_matches(std::string_view actual, std::string_view expected) {
  // Only `expected` is folded to lower case, so `actual` must already be lower case: "ab" matches
  // "AB", but an actual of "AB" never matches.
  if (actual.size() != expected.size()) return false;
  for (size_t i = 0; i < actual.size(); ++i) {
    char e = expected[i];
    if (e >= 'A' && e <= 'Z') e = static_cast<char>(e - 'A' + 'a');
    if (e != actual[i]) return false;
  }
  return true;
}

}  // namespace tarnel
