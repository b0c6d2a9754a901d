#pragma once
// The one signer of update packages in the tests: a throwaway minisign key pair, made per
// process and kept in memory only, that signs the way minisign does.
#include <string>
#include <string_view>

namespace tarnel::test {

class UpdateSigner {
 public:
  struct Signing {
    bool prehashed = true;  // "ED", what minisign writes; false: the legacy "Ed" form
    std::string key_id;     // empty: this key's own id
    std::string trusted_comment = "timestamp:1766000000\tversion:0.82.0\tfile:tarnel-launcher";
  };

  UpdateSigner();

  const std::string& key_id() const { return key_id_; }
  // The launcher's configured form: the two-line public-key file in Base64.
  std::string public_key_config() const;
  // A minisign signature file of `data`.
  std::string signature(std::string_view data, const Signing& signing) const;
  std::string signature(std::string_view data) const { return signature(data, Signing{}); }

 private:
  std::string sign(std::string_view message) const;

  std::string public_key_;
  std::string secret_key_;
  std::string key_id_;
};

}  // namespace tarnel::test
