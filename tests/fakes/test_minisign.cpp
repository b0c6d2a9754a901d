// Makes throwaway minisign signatures for the end-to-end tests. The key pairs live only in this
// process's memory; nothing secret is written.
//
//   tarnel-test-minisign <package> <out-folder> [version, 0.82.0]
//
// signs as the release steps do (the trusted comment names the version) and writes into
// <out-folder>: pubkey.b64 (the public-key file in Base64, the form the launcher is configured
// with), good.minisig, wrong-key.minisig (another key under the same key id) and
// wrong-id.minisig (another key with its own id).
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

struct Key {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string id = std::string(8, '\0');
  Key() {
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id.data(), id.size());
  }
  std::string sign(const std::string& message) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    return sig;
  }
  std::string minisig(const std::string& data, const std::string& key_id, const std::string& version) const {
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    auto sig = sign(digest);
    std::string comment = "version:" + version + "\tfile:tarnel-launcher";
    return "untrusted comment: signature from minisign secret key\n" + b64("ED" + key_id + sig) +
           "\ntrusted comment: " + comment + "\n" + b64(sign(sig + comment)) + "\n";
  }
};

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || sodium_init() < 0) {
    std::cerr << "usage: tarnel-test-minisign <package> <out-folder> [version]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  std::string out = argv[2];
  std::string version = argc == 4 ? argv[3] : "0.82.0";
  Key trusted, stranger;
  write(out + "/pubkey.b64", b64("untrusted comment: minisign public key\n" +
                                 b64("Ed" + trusted.id + std::string(reinterpret_cast<char*>(trusted.pk), 32)) + "\n"));
  write(out + "/good.minisig", trusted.minisig(data.str(), trusted.id, version));
  write(out + "/wrong-key.minisig", stranger.minisig(data.str(), trusted.id, version));
  write(out + "/wrong-id.minisig", stranger.minisig(data.str(), stranger.id, version));
  return 0;
}
