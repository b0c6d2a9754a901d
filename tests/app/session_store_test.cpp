/*
 * Drives the session commands, which get, set and clear a token per origin, through a command
 * table bound either to the system keyring on a private Secret Service or to an in-memory
 * credential store. Every origin shares one credential entry, named by service and account, that
 * holds a JSON object mapping origin to token, and the tests read that entry's text directly. They
 * also check that malformed entries read as empty, that failed reads or writes fail set and clear
 * without changing the entry, and that argument errors come before any store access.
 */
#include <gtest/gtest.h>

#include "config/identity.hpp"
#include "app/session_store.hpp"
#include "support/secret_service.hpp"

namespace tarnel {
namespace {

// The service and account together name the single credential entry that holds every origin's
// session.
const std::string service(config::identifier);
const std::string account(config::sessions_account);

// Looks the command up by name and runs it with the arguments as its payload; the result of find
// is dereferenced unchecked, so the name must be registered.
CommandResult call(const CommandTable& table, const std::string& name, Json args) {
  return table.find(name)->run(Args(name, CallPayload{std::move(args)}));
}

// Registers the session commands into a table of its own, bound to the given store, and gives each
// command a helper that builds its origin and token arguments.
class Sessions {
 public:
  explicit Sessions(platform::CredentialStore& store) { register_session_commands(table, store); }
  CommandResult get(const std::string& origin) { return call(table, "tarnel_session_get", {{"origin", origin}}); }
  CommandResult set(const std::string& origin, const std::string& token) {
    return call(table, "tarnel_session_set", {{"origin", origin}, {"token", token}});
  }
  CommandResult clear(const std::string& origin) { return call(table, "tarnel_session_clear", {{"origin", origin}}); }
  CommandTable table;
};

// Two origins against the real libsecret store on a private Secret Service.
TEST(SessionStore, KeepsEachOriginsTokenInTheKeyring) {
  // Brings up the shared private Secret Service before the system store is created against it.
  test::SecretService::shared();
  auto keyring = platform::make_system_credential_store(service);
  (void)keyring->remove(service, account);
  Sessions sessions(*keyring);

  // An origin with no token reads as null, not as an error.
  EXPECT_EQ(*sessions.get("https://a.example"), Json(nullptr));
  ASSERT_EQ(*sessions.set("https://a.example", "t-a1"), Json(nullptr));
  // The quote and the non-ASCII character check that the token survives JSON escaping unchanged.
  ASSERT_EQ(*sessions.set("https://b.example", "t-\"b\"\u00e9"), Json(nullptr));
  ASSERT_EQ(*sessions.set("https://a.example", "t-a2"), Json(nullptr));
  EXPECT_EQ(*sessions.get("https://a.example"), Json("t-a2"));
  EXPECT_EQ(*sessions.get("https://b.example"), Json("t-\"b\"\u00e9"));
  // Origins are matched exactly: a trailing slash or a change of case is a different key.
  EXPECT_EQ(*sessions.get("https://a.example/"), Json(nullptr));
  EXPECT_EQ(*sessions.get("https://A.example"), Json(nullptr));
  // The entry is one JSON object with its keys in sorted order, quotes escaped and the accented
  // character kept as raw UTF-8.
  EXPECT_EQ(keyring->read(service, account).value(),
            "{\"https://a.example\":\"t-a2\",\"https://b.example\":\"t-\\\"b\\\"\u00e9\"}");

  ASSERT_EQ(*sessions.clear("https://a.example"), Json(nullptr));
  EXPECT_EQ(*sessions.get("https://a.example"), Json(nullptr));
  EXPECT_EQ(*sessions.get("https://b.example"), Json("t-\"b\"\u00e9"));
  ASSERT_EQ(*sessions.clear("https://b.example"), Json(nullptr));
  // Clearing the last origin removes the entry altogether instead of leaving an empty object.
  EXPECT_EQ(keyring->read(service, account).error().kind, platform::CredentialErrorKind::NoEntry);

  ASSERT_EQ(*sessions.set("https://b.example", "again"), Json(nullptr));
  EXPECT_EQ(keyring->read(service, account).value(), "{\"https://b.example\":\"again\"}");
  delete_sessions_entry(*keyring);
  // A second delete on an entry that is already gone must be harmless.
  delete_sessions_entry(*keyring);
  EXPECT_EQ(*sessions.get("https://b.example"), Json(nullptr));
}

TEST(SessionStore, MalformedEntriesReadAsEmpty) {
  // Covers an array, a non-string value, trailing text, empty text and text that is not JSON.
  for (std::string text : {"[\"https://a\",\"t\"]", "{\"https://a\":5}", "{\"https://a\":\"t\"} x", "", "not json"}) {
    platform::MemoryCredentialStore store;
    Sessions sessions(store);
    ASSERT_TRUE(store.write(service, account, text).has_value());
    EXPECT_EQ(*sessions.get("https://a"), Json(nullptr)) << text;
    EXPECT_EQ(*sessions.clear("https://a"), Json(nullptr));
    // Clear on a malformed entry neither repairs it nor removes it.
    EXPECT_EQ(store.peek(service, account), text);
    EXPECT_EQ(*sessions.set("https://b", "t"), Json(nullptr));
    // Set discards the malformed text and writes an object holding only the new origin.
    EXPECT_EQ(store.peek(service, account), "{\"https://b\":\"t\"}");
  }
}

TEST(SessionStore, AnUnreadableStoreFailsSetAndClearWithoutTouchingTheEntry) {
  platform::MemoryCredentialStore store;
  Sessions sessions(store);
  ASSERT_EQ(*sessions.set("https://a", "ta"), Json(nullptr));
  ASSERT_EQ(*sessions.set("https://b", "tb"), Json(nullptr));
  const auto before = store.peek(service, account);

  store.fail_reads = true;
  EXPECT_EQ(*sessions.get("https://a"), Json(nullptr));
  // Get still answers null when reads fail, but set and clear must read the existing object before
  // changing it, so they fail instead of overwriting other origins.
  EXPECT_EQ(sessions.set("https://c", "tc").error(), "keychain unavailable: credential store unavailable");
  EXPECT_EQ(sessions.clear("https://a").error(), "keychain unavailable: credential store unavailable");
  store.fail_reads = false;
  EXPECT_EQ(store.peek(service, account), before);

  store.fail_writes = true;
  EXPECT_EQ(sessions.set("https://c", "tc").error(), "store tarnel session: credential store unavailable");
  EXPECT_EQ(sessions.clear("https://a").error(), "store tarnel session: credential store unavailable");
  // A failed write reports its own prefix and leaves the earlier entry as it was.
  EXPECT_EQ(store.peek(service, account), before);

  store.fail_removes = true;
  store.fail_writes = false;
  ASSERT_EQ(*sessions.clear("https://a"), Json(nullptr));
  // With removes failing, clearing the last origin still answers null.
  EXPECT_EQ(*sessions.clear("https://b"), Json(nullptr));
}

TEST(SessionStore, ArgumentErrorsComeBeforeTheStore) {
  platform::MemoryCredentialStore store;
  // Reads fail here, so the argument errors below show that arguments are checked before the store
  // is touched.
  store.fail_reads = true;
  Sessions sessions(store);
  EXPECT_EQ(call(sessions.table, "tarnel_session_get", Json::object()).error(),
            "invalid args `origin` for command `tarnel_session_get`: command tarnel_session_get missing required key origin");
  EXPECT_EQ(call(sessions.table, "tarnel_session_set", {{"origin", "o"}, {"token", 1}}).error(),
            "invalid args `token` for command `tarnel_session_set`: invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace tarnel
