#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <gio/gio.h>

#include "config/identity.hpp"
#include "platform/credentials.hpp"
#include "support/secret_service.hpp"

using tarnel::platform::CredentialErrorKind;
using tarnel::platform::open_credential_entry;

namespace {

const std::string kService(tarnel::config::identifier);

std::unique_ptr<tarnel::platform::CredentialStore> system_store() {
  tarnel::test::SecretService::shared();
  return tarnel::platform::make_system_credential_store(kService);
}

// Runs secret-tool against the private bus; returns its standard output and exit code.
std::pair<std::string, int> secret_tool(const std::string& arguments) {
  std::string command = "secret-tool " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  std::array<char, 256> chunk;
  while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) out += chunk.data();
  int status = ::pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

TEST(SecretServiceStore, WritesReadsReplacesAndRemovesAnEntry) {
  auto store = system_store();
  auto entry = open_credential_entry(*store, tarnel::config::identifier, "test-account-1");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->read().error().kind, CredentialErrorKind::NoEntry);
  ASSERT_TRUE(entry->write("first"));
  ASSERT_TRUE(entry->write("second \xE2\x80\x94 text"));
  EXPECT_EQ(entry->read().value(), "second \xE2\x80\x94 text");
  ASSERT_TRUE(entry->remove());
  EXPECT_EQ(entry->read().error().kind, CredentialErrorKind::NoEntry);
  EXPECT_EQ(entry->remove().error().kind, CredentialErrorKind::NoEntry);
}

TEST(SecretServiceStore, KeepsEveryByteOfLongSecrets) {
  auto store = system_store();
  auto entry = *open_credential_entry(*store, tarnel::config::identifier, "test-account-long");
  std::string secret("a\0b", 3);
  secret.append(20000, 'x').append("{\"k\":\"v\"}");
  auto written = entry.write(secret);
  ASSERT_TRUE(written) << written.error().message;
  auto read = entry.read();
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, secret);
  (void)entry.remove();
}

TEST(SecretServiceStore, EntriesAreAddressedByServiceAndAccountAttributes) {
  auto store = system_store();
  auto refresh = *open_credential_entry(*store, tarnel::config::identifier, std::string(tarnel::config::refresh_token_account));
  auto sessions = *open_credential_entry(*store, tarnel::config::identifier, std::string(tarnel::config::sessions_account));
  ASSERT_TRUE(refresh.write("refresh-secret"));
  ASSERT_TRUE(sessions.write("{}"));
  // Another Secret Service client finds the item by the two attributes alone.
  EXPECT_EQ(secret_tool("lookup service " + kService + " account microsoft-refresh-token"),
            std::pair(std::string("refresh-secret"), 0));
  ASSERT_TRUE(refresh.remove());
  EXPECT_EQ(sessions.read().value(), "{}");
  EXPECT_NE(secret_tool("lookup service " + kService + " account microsoft-refresh-token").second, 0);
  // An item stored by another program under the same attributes is ours.
  ASSERT_EQ(::system(("printf 'from-tool' | secret-tool store --label=x service " + kService +
                      " account microsoft-refresh-token")
                         .c_str()),
            0);
  EXPECT_EQ(refresh.read().value(), "from-tool");
  (void)refresh.remove();
  (void)sessions.remove();
}

TEST(SecretServiceStore, TextThatIsNotUtf8IsBadData) {
  auto store = system_store();
  ASSERT_EQ(::system(("printf '\\377\\376' | secret-tool store --label=x service " + kService + " account bad-bytes")
                         .c_str()),
            0);
  auto entry = *open_credential_entry(*store, tarnel::config::identifier, "bad-bytes");
  EXPECT_EQ(entry.read().error().kind, CredentialErrorKind::BadData);
  (void)entry.remove();
}

namespace {

// Calls one method of the Secret Service on the session bus (libsecret's own connection).
GVariant* call_secrets(const char* path, const char* interface, const char* method, GVariant* parameters) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) throw std::runtime_error(error->message);
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, interface, method, parameters,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) throw std::runtime_error(error->message);
  return reply;
}

constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";

// Locks the login keyring the way a screen locker does, through the service's Lock method.
void lock_login_keyring() {
  g_variant_unref(call_secrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                               g_variant_new_parsed("([%o],)", kLogin)));
}

// Unlocks it again with its password (the line fed to the daemon at start), through
// gnome-keyring's own call, so no prompt.
void unlock_login_keyring() {
  GVariant* opened = call_secrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                                  g_variant_new("(sv)", "plain", g_variant_new_string("")));
  const char* session = nullptr;
  g_variant_get(opened, "(v&o)", nullptr, &session);
  GVariant* secret = g_variant_new_parsed("(%o, @ay [], @ay [0x0a], 'text/plain')", session);
  g_variant_unref(call_secrets("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                               "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", kLogin, secret)));
  g_variant_unref(opened);
}

}  // namespace

// A locked keyring whose unlock is not granted (here: no prompter can be shown, as when the
// player dismisses the prompt) answers no secret and no error from libsecret; the store must
// call that a store error, or the sessions of every other server would be written over.
TEST(SecretServiceStore, AnItemThatStaysLockedIsAStoreErrorNotNoEntry) {
  auto store = system_store();
  auto entry = *open_credential_entry(*store, tarnel::config::identifier, "test-account-locked");
  ASSERT_TRUE(entry.write("kept"));
  lock_login_keyring();
  auto locked = entry.read();
  unlock_login_keyring();
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().kind, CredentialErrorKind::StoreError);
  EXPECT_EQ(locked.error().message, "credential store is locked");
  EXPECT_EQ(entry.read().value(), "kept");
  (void)entry.remove();
}

// Without any Secret Service there is no fallback: every operation is a store error. Run in a
// child process whose session bus address leads nowhere, before libsecret connects anywhere.
TEST(SecretServiceStore, WithoutAServiceEveryOperationIsAStoreError) {
  if (std::getenv("TARNEL_NO_SECRET_SERVICE_CHILD") == nullptr) {
    std::string command = "TARNEL_NO_SECRET_SERVICE_CHILD=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus "
                          "DISPLAY= /proc/" +
                          std::to_string(::getpid()) +
                          "/exe --gtest_filter=SecretServiceStore.WithoutAServiceEveryOperationIsAStoreError "
                          ">/dev/null 2>&1";
    EXPECT_EQ(::system(command.c_str()), 0);
    return;
  }
  auto store = tarnel::platform::make_system_credential_store(kService);
  auto entry = *open_credential_entry(*store, tarnel::config::identifier, "any");
  EXPECT_EQ(entry.write("secret").error().kind, CredentialErrorKind::StoreError);
  EXPECT_EQ(entry.read().error().kind, CredentialErrorKind::StoreError);
  EXPECT_EQ(entry.remove().error().kind, CredentialErrorKind::StoreError);
  EXPECT_EQ(entry.write("secret").error().message.find("secret"), std::string::npos);
}

TEST(CredentialEntry, NamesOutsideTheStoreLimitsCannotBeOpened) {
  tarnel::platform::MemoryCredentialStore store;
  EXPECT_FALSE(open_credential_entry(store, tarnel::config::identifier, "").has_value());
  EXPECT_FALSE(open_credential_entry(store, tarnel::config::identifier, std::string(513, 'a')).has_value());
  auto entry = open_credential_entry(store, tarnel::config::identifier, std::string(512, 'a'));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->service(), "io.tarnel-mc.TarnelLauncher");
}

TEST(CredentialEntry, PassesStoreFailuresThrough) {
  tarnel::platform::MemoryCredentialStore store;
  auto entry = *open_credential_entry(store, tarnel::config::identifier, "tarnel-sessions");
  ASSERT_TRUE(entry.write("{\"a\":\"b\"}"));
  EXPECT_EQ(store.peek(kService, "tarnel-sessions"), "{\"a\":\"b\"}");
  store.fail_writes = true;
  EXPECT_EQ(entry.write("x").error().kind, CredentialErrorKind::StoreError);
  EXPECT_EQ(store.peek(kService, "tarnel-sessions"), "{\"a\":\"b\"}");
  store.fail_reads = true;
  EXPECT_EQ(entry.read().error().kind, CredentialErrorKind::StoreError);
  store.fail_removes = true;
  EXPECT_EQ(entry.remove().error().kind, CredentialErrorKind::StoreError);
}
