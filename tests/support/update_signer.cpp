/*
 * Makes an Ed25519 key pair and a random 8-byte key id with libsodium and writes minisign-style
 * public keys and signature files. signature hashes or copies the data, signs it through sign,
 * then signs that signature together with the trusted comment.
 */
#include "support/update_signer.hpp"

#include <sodium.h>

#include <stdexcept>

#include "core/base64.hpp"

namespace tarnel::test {

UpdateSigner::UpdateSigner()
    : public_key_(crypto_sign_PUBLICKEYBYTES, '\0'), secret_key_(crypto_sign_SECRETKEYBYTES, '\0'), key_id_(8, '\0') {
  // libsodium must be set up before key or random generation.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(public_key_.data()),
                      reinterpret_cast<unsigned char*>(secret_key_.data()));
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string UpdateSigner::public_key_config() const {
  // The key line is "Ed", the key id and the public key in Base64; the whole two-line text is then
  // Base64-encoded again.
  return base64_encode("untrusted comment: minisign public key\n" + base64_encode("Ed" + key_id_ + public_key_) + "\n");
}

std::string UpdateSigner::sign(std::string_view message) const {
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(secret_key_.data()));
  return signature;
}

std::string UpdateSigner::signature(std::string_view data, const Signing& signing) const {
  std::string message(data);
  if (signing.prehashed) {
    // The prehashed form signs a 64-byte BLAKE2b hash of the data instead of the data itself.
    message.assign(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  }
  auto signature = sign(message);
  // The global signature binds the trusted comment to the data signature.
  auto global = sign(signature + signing.trusted_comment);
  const std::string& id = signing.key_id.empty() ? key_id_ : signing.key_id;
  return "untrusted comment: signature from minisign secret key\n" +
         base64_encode((signing.prehashed ? "ED" : "Ed") + id + signature) + "\ntrusted comment: " +
         signing.trusted_comment + "\n" + base64_encode(global) + "\n";
}

}  // namespace tarnel::test
