/*
 * Checks the account name, then builds a CredentialEntry that reaches the store on each call;
 * nothing is read or written here.
 */
#include "platform/credentials.hpp"

namespace tarnel::platform {

std::expected<CredentialEntry, CredentialError> open_credential_entry(CredentialStore& store, std::string_view service,
                                                                      std::string_view account) {
  constexpr std::size_t longest_account = 512;
  // A 512-byte account passes; an empty one or one of 513 bytes fails.
  if (account.empty() || account.size() > longest_account) {
    return std::unexpected(CredentialError{CredentialErrorKind::StoreError, "invalid credential name"});
  }
  return CredentialEntry(store, std::string(service), std::string(account));
}

}  // namespace tarnel::platform
