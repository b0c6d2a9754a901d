/*
 * Implements an in-memory CredentialStore keyed by the (service, account) pair, with every
 * operation under one mutex. It returns the same error kinds as the system store: NoEntry for a
 * missing pair, and StoreError when the matching fail flag is set.
 */
#include "platform/credentials.hpp"

namespace tarnel::platform {

std::expected<std::string, CredentialError> MemoryCredentialStore::read(const std::string& service,
                                                                        const std::string& account) {
  std::lock_guard lock(mutex_);
  // The flag is checked before the lookup, so a forced failure hides an existing entry.
  if (fail_reads) return std::unexpected(CredentialError{CredentialErrorKind::StoreError, "credential store unavailable"});
  auto it = entries_.find({service, account});
  if (it == entries_.end()) return std::unexpected(CredentialError{CredentialErrorKind::NoEntry, "no matching entry found"});
  return it->second;
}

std::expected<void, CredentialError> MemoryCredentialStore::write(const std::string& service, const std::string& account,
                                                                  const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (fail_writes) return std::unexpected(CredentialError{CredentialErrorKind::StoreError, "credential store unavailable"});
  // Writing an existing pair replaces its secret and succeeds.
  entries_[{service, account}] = secret;
  return {};
}

std::expected<void, CredentialError> MemoryCredentialStore::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (fail_removes) return std::unexpected(CredentialError{CredentialErrorKind::StoreError, "credential store unavailable"});
  // erase returns the count removed, and 0 means the pair was absent.
  if (entries_.erase({service, account}) == 0)
    return std::unexpected(CredentialError{CredentialErrorKind::NoEntry, "no matching entry found"});
  return {};
}

// Ignores the fail flags and gives nullopt for a missing pair. Locking in a const method needs
// `mutex_` to be mutable.
std::optional<std::string> MemoryCredentialStore::peek(const std::string& service, const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({service, account});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tarnel::platform
