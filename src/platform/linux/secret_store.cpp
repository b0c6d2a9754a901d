#include <libsecret/secret.h>

#include "platform/credentials.hpp"

namespace tarnel::platform {
namespace {

// UTF-8 text; a NUL is a character like any other (GLib's check stops at one).
bool is_text(const std::string& bytes) {
  std::size_t start = 0;
  while (start <= bytes.size()) {
    auto nul = bytes.find('\0', start);
    auto end = nul == std::string::npos ? bytes.size() : nul;
    if (!g_utf8_validate(bytes.data() + start, static_cast<gssize>(end - start), nullptr)) return false;
    start = end + 1;
  }
  return true;
}

CredentialError store_error(GError* error, const char* fallback) {
  CredentialError out{CredentialErrorKind::StoreError, error != nullptr ? error->message : fallback};
  if (error != nullptr) g_error_free(error);
  return out;
}

// Secret Service through libsecret: items of a schema named after the application, matched
// by the attributes service and account only, in the default collection. No file fallback.
class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(const std::string& schema_name) : schema_name_(schema_name) {
    schema_ = SecretSchema{};
    schema_.name = schema_name_.c_str();
    schema_.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema_.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }

  std::expected<std::string, CredentialError> read(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (secrets == nullptr) return std::unexpected(store_error(error, "credential store unavailable"));
    GHashTable* attributes =
        secret_attributes_build(&schema_, "service", service.c_str(), "account", account.c_str(), nullptr);
    // Every matching item, unlocked where the service lets us (it may prompt), with its secret.
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList* items = secret_service_search_sync(secrets, &schema_, attributes, flags, nullptr, &error);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    if (error != nullptr) return std::unexpected(store_error(error, "credential store unavailable"));
    SecretValue* value = nullptr;
    bool locked = false;
    for (GList* node = items; node != nullptr; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      if (secret_item_get_locked(item)) {
        locked = true;
      } else if (value == nullptr) {
        value = secret_item_get_secret(item);
      }
    }
    g_list_free_full(items, g_object_unref);
    // An item that stayed locked (its unlock refused or the prompt dismissed) holds a secret we
    // cannot see: that is not "no entry", or a caller would write over it.
    if (value == nullptr && locked)
      return std::unexpected(CredentialError{CredentialErrorKind::StoreError, "credential store is locked"});
    if (value == nullptr) return std::unexpected(CredentialError{CredentialErrorKind::NoEntry, "no matching entry found"});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    secret_value_unref(value);
    if (!is_text(secret)) {
      return std::unexpected(CredentialError{CredentialErrorKind::BadData, "stored credential is not text"});
    }
    return secret;
  }

  std::expected<void, CredentialError> write(const std::string& service, const std::string& account,
                                             const std::string& secret) override {
    GError* error = nullptr;
    const std::string label = account + "." + service;
    // The binary form keeps every byte of the text (a C string would stop at a NUL).
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    gboolean stored = secret_password_store_binary_sync(&schema_, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                        nullptr, &error, "service", service.c_str(), "account",
                                                        account.c_str(), nullptr);
    secret_value_unref(value);
    if (!stored) return std::unexpected(store_error(error, "credential store refused the secret"));
    return {};
  }

  std::expected<void, CredentialError> remove(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(&schema_, nullptr, &error, "service", service.c_str(), "account",
                                                  account.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(store_error(error, "credential store unavailable"));
    if (!removed) return std::unexpected(CredentialError{CredentialErrorKind::NoEntry, "no matching entry found"});
    return {};
  }

 private:
  std::string schema_name_;
  SecretSchema schema_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store(const std::string& schema_name) {
  return std::make_unique<SecretServiceStore>(schema_name);
}

}  // namespace tarnel::platform
