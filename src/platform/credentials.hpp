#pragma once
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

namespace tarnel::platform {

// Why a credential read did not give a secret.
enum class CredentialErrorKind {
  NoEntry,      // nothing stored under that name
  StoreError,   // the store did not answer or refused
  BadData,      // the stored bytes are not text
};

struct CredentialError {
  CredentialErrorKind kind;
  std::string message;  // never contains the secret
};

// The system's credential store (libsecret on Linux), addressed by service and account.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::expected<std::string, CredentialError> read(const std::string& service, const std::string& account) = 0;
  virtual std::expected<void, CredentialError> write(const std::string& service, const std::string& account,
                                                     const std::string& secret) = 0;
  // Deleting a missing entry fails with NoEntry; callers that do not care ignore it.
  virtual std::expected<void, CredentialError> remove(const std::string& service, const std::string& account) = 0;
};

// libsecret (Secret Service, default collection). No plaintext fallback: without a Secret
// Service every write fails and every read fails with StoreError.
std::unique_ptr<CredentialStore> make_system_credential_store(const std::string& schema_name);

// One credential of the launcher: service = the application identifier, and an account name.
// Holds no lock and no secret; each operation goes to the store.
class CredentialEntry {
 public:
  CredentialEntry(CredentialStore& store, std::string service, std::string account)
      : store_(&store), service_(std::move(service)), account_(std::move(account)) {}
  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }
  // The secret, or NoEntry when none is stored.
  std::expected<std::string, CredentialError> read() const { return store_->read(service_, account_); }
  // Replaces any earlier secret.
  std::expected<void, CredentialError> write(const std::string& secret) const {
    return store_->write(service_, account_, secret);
  }
  std::expected<void, CredentialError> remove() const { return store_->remove(service_, account_); }

 private:
  CredentialStore* store_;
  std::string service_;
  std::string account_;
};

// Prepares the entry of `account` under `service` (nothing is read or written). Fails with
// StoreError "invalid credential name" for an empty account or one over 512 bytes.
std::expected<CredentialEntry, CredentialError> open_credential_entry(CredentialStore& store, std::string_view service,
                                                                      std::string_view account);

// An in-memory store for tests; `fail_*` make the next operations fail with StoreError.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::string, CredentialError> read(const std::string& service, const std::string& account) override;
  std::expected<void, CredentialError> write(const std::string& service, const std::string& account,
                                             const std::string& secret) override;
  std::expected<void, CredentialError> remove(const std::string& service, const std::string& account) override;

  bool fail_reads = false;
  bool fail_writes = false;
  bool fail_removes = false;
  std::optional<std::string> peek(const std::string& service, const std::string& account) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace tarnel::platform
