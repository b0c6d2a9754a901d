// Makes throwaway minisign signatures for the end-to-end tests. The key pairs live only in this
// process's memory; nothing secret is written.
//
//   tarnel-test-minisign <package> <out-folder> [version, 0.82.0]
//
// signs as the release steps do (the trusted comment names the version) and writes into
// <out-folder>: pubkey.b64 (the public-key file in Base64, the form the launcher is configured
// with), good.minisig, wrong-key.minisig (another key under the same key id) and
// wrong-id.minisig (another key with its own id).
#include <iostream>
#include <string>

#include "support/fixture.hpp"
#include "support/update_signer.hpp"

using tarnel::test::UpdateSigner;

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: tarnel-test-minisign <package> <out-folder> [version]\n";
    return 2;
  }
  auto data = tarnel::test::read_file(argv[1]);
  std::filesystem::path out = argv[2];
  UpdateSigner::Signing signing{.trusted_comment = "version:" + std::string(argc == 4 ? argv[3] : "0.82.0") +
                                                   "\tfile:tarnel-launcher"};
  UpdateSigner trusted, stranger;
  tarnel::test::write_file(out / "pubkey.b64", trusted.public_key_config());
  tarnel::test::write_file(out / "good.minisig", trusted.signature(data, signing));
  auto same_id = signing;
  same_id.key_id = trusted.key_id();
  tarnel::test::write_file(out / "wrong-key.minisig", stranger.signature(data, same_id));
  tarnel::test::write_file(out / "wrong-id.minisig", stranger.signature(data, signing));
  return 0;
}
