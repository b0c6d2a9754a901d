/*
 * Tests the auth commands that are wired onto a command table with a shared auth state, a
 * credential store and a scripted fake identity server. Each test stores or clears a refresh
 * token, scripts the token endpoint's replies, and then checks three things: what the command
 * returns, which token is left in the store, and what requests the fake recorded. The last test
 * runs the same sign-in, refresh and sign-out flow against the system keyring on a private Secret
 * Service.
 */
#include <gtest/gtest.h>

#include <future>

#include "auth/commands.hpp"
#include "auth/microsoft_identity.hpp"
#include "auth/refresh_token.hpp"
#include "fake_identity.hpp"
#include "support/secret_service.hpp"

namespace tarnel::auth {
namespace {

using test::call;
using test::token_account;
using test::token_endpoint;
using test::token_service;

const Json acquire_args{{"clientId", "client-id"}, {"scope", "XboxLive.signin offline_access"}};

class AccessTokens : public ::testing::Test {
 protected:
  // The commands are bound to this fixture's own state, store and fake client, so keep and kept
  // see the same token that the commands read and rotate.
  AccessTokens() { register_auth_commands(table, state, store, fake.client()); }

  CommandResult acquire() { return call(table, "auth_acquire_access_token", acquire_args); }
  bool has_token() { return call(table, "auth_has_token").value().get<bool>(); }
  // The fatal assertion only ends this helper, so a failed write does not stop the calling test.
  void keep(const std::string& token) { ASSERT_TRUE(store.write(token_service, token_account, token).has_value()); }
  std::optional<std::string> kept() { return store.peek(token_service, token_account); }

  test::FakeIdentity fake;
  AuthState state;
  platform::MemoryCredentialStore store;
  CommandTable table;
};

TEST_F(AccessTokens, NoStoredTokenAnswersNullWithoutARequest) {
  EXPECT_EQ(*acquire(), Json(nullptr));
  EXPECT_FALSE(has_token());
  EXPECT_TRUE(fake.server().requests().empty());
}

TEST_F(AccessTokens, RotationStoresTheNewTokenAndSendsTheExactForm) {
  // This token holds characters that form encoding must escape: "/" becomes %2F, "+" becomes %2B,
  // "=" becomes %3D, "&" becomes %26, "~" becomes %7E, "*" stays as it is, and the space becomes
  // "+".
  keep("M.C5/old+token=&~* x");
  fake.script(token_endpoint, {200, R"({"access_token":"AT-1","refresh_token":"M.C5/new","expires_in":3600})"});
  EXPECT_EQ(*acquire(), Json("AT-1"));
  EXPECT_EQ(kept(), "M.C5/new");
  EXPECT_TRUE(has_token());
  auto requests = fake.requests(token_endpoint);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body,
            "grant_type=refresh_token&client_id=client-id&refresh_token=M.C5%2Fold%2Btoken%3D%26%7E*+x"
            "&scope=XboxLive.signin+offline_access");
  EXPECT_EQ(requests[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
}

TEST_F(AccessTokens, EveryCallIsOneGrantAndNoRotationKeepsTheOldToken) {
  keep("RT");
  fake.script(token_endpoint, {200, R"({"access_token":"AT-1"})"});
  // This reply has status 400 but still carries an access token, which is returned. A reply with
  // no refresh token, or with a null one, leaves the stored token unchanged.
  fake.script(token_endpoint, {400, R"({"access_token":"AT-2","refresh_token":null})"});
  EXPECT_EQ(*acquire(), Json("AT-1"));
  EXPECT_EQ(*acquire(), Json("AT-2"));
  EXPECT_EQ(kept(), "RT");
  EXPECT_EQ(fake.requests(token_endpoint).size(), 2u);
}

TEST_F(AccessTokens, InvalidGrantDeletesTheToken) {
  keep("RT");
  fake.script(token_endpoint, {400, R"({"error":"invalid_grant","error_description":"AADSTS70008: expired"})"});
  EXPECT_EQ(*acquire(), Json(nullptr));
  EXPECT_FALSE(kept().has_value());
  EXPECT_FALSE(has_token());
}

// Every other reply fails the call and keeps the token. Each error starts with a prefix that shows
// the stage that failed, and it never quotes the stored token or token text from the body. The
// error code must match "invalid_grant" exactly, with the same case, for the token to be deleted.
TEST_F(AccessTokens, OtherRepliesFailAndKeepTheToken) {
  keep("RT");
  struct Case {
    test::ScriptedReply reply;
    std::string prefix;
  } cases[] = {
      {{200, "{}"}, "token refresh failed (200 OK)"},
      {{400, R"({"error":"invalid_client"})"}, "token refresh failed (400 Bad Request)"},
      {{400, R"({"error":"Invalid_Grant"})"}, "token refresh failed (400 Bad Request)"},
      {{503, "<html>busy</html>", "text/html"}, "parse refresh response: "},
      {{200, R"({"access_token":"AT-secret","refresh_token":"RT-secret)"}, "parse refresh response: "},
      {{200, R"({"access_token":"AT-secret" x})"}, "parse refresh response: "},
      {{200, R"({"access_token":"AT"}    )", "application/json", false, 3}, "read refresh response: "},
  };
  for (const auto& c : cases) {
    fake.script(token_endpoint, c.reply);
    auto reply = acquire();
    ASSERT_FALSE(reply.has_value()) << c.prefix;
    EXPECT_TRUE(reply.error().starts_with(c.prefix)) << reply.error();
    EXPECT_EQ(reply.error().find("RT"), std::string::npos);
    EXPECT_EQ(reply.error().find("secret"), std::string::npos) << reply.error();
    EXPECT_EQ(kept(), "RT");
  }
  // The client sends the login host to a local listener that drops each connection, so the request
  // itself fails with the "refresh token: " prefix.
  test::DroppingListener dropping;
  auto unreachable = http::make_client(
      {{"login.microsoftonline.com:443:127.0.0.1:" + std::to_string(dropping.port())}, fake.server().ca_file(), false});
  auto reply = acquire_access_token(state, store, *unreachable, microsoft_login_origin, "c", "s");
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("refresh token: ")) << reply.error();
}

// When the store fails, the commands still succeed. A failed write keeps the old token, a failed
// read looks like having no token, and a failed remove still signs out.
TEST_F(AccessTokens, StoreFailuresNeverFailTheCommands) {
  keep("RT");
  store.fail_writes = true;
  fake.script(token_endpoint, {200, R"({"access_token":"AT","refresh_token":"RT-2"})"});
  EXPECT_EQ(*acquire(), Json("AT"));
  EXPECT_EQ(kept(), "RT");

  store.fail_reads = true;
  EXPECT_FALSE(has_token());
  EXPECT_EQ(*acquire(), Json(nullptr));
  store.fail_removes = true;
  EXPECT_EQ(*call(table, "auth_sign_out"), Json(nullptr));
}

TEST_F(AccessTokens, SignOutDeletesTheToken) {
  EXPECT_EQ(*call(table, "auth_sign_out"), Json(nullptr));
  // An empty stored value still counts as a token, so only its presence decides has_token.
  keep("");
  EXPECT_TRUE(has_token());
  EXPECT_EQ(*call(table, "auth_sign_out"), Json(nullptr));
  EXPECT_FALSE(has_token());
}

// A refresh whose reply arrives after a sign-out (or remove_all_data) leaves no token behind.
TEST_F(AccessTokens, ARefreshInFlightDuringSignOutStoresNothing) {
  // The first pass signs out through the command. The second pass removes the token and clears the
  // state directly.
  for (bool remove_all_data : {false, true}) {
    keep("RT");
    fake.script(token_endpoint, {200, R"({"access_token":"AT","refresh_token":"RT-2"})", "application/json", true});
    auto in_flight = std::async(std::launch::async, [this] { return acquire(); });
    // The fake holds this reply, so the sign-out below happens while the refresh is still waiting
    // for its answer.
    ASSERT_TRUE(fake.wait_until_held());
    if (remove_all_data) {
      delete_refresh_token(store);
      state.clear();
    } else {
      ASSERT_TRUE(call(table, "auth_sign_out").has_value());
    }
    fake.release();
    // The wait has a time limit, so a refresh that hangs fails the test instead of blocking it.
    ASSERT_EQ(in_flight.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(*in_flight.get(), Json(nullptr));
    EXPECT_FALSE(kept().has_value());
  }
}

// The same flow against the real libsecret store on a private Secret Service.
TEST(AccessTokensInKeyring, SignInRefreshAndSignOut) {
  test::SecretService::shared();
  auto keyring = platform::make_system_credential_store(token_service);
  AuthState state;
  test::FakeIdentity fake;
  CommandTable table;
  register_auth_commands(table, state, *keyring, fake.client());
  (void)keyring->remove(token_service, token_account);

  fake.script(test::device_code_endpoint,
              {200, R"({"device_code":"D","user_code":"U","verification_uri":"V","expires_in":9,"interval":1})"});
  ASSERT_TRUE(call(table, "auth_device_start", acquire_args).has_value());
  fake.script(token_endpoint, {200, R"({"access_token":"AT-0","refresh_token":"RT-\u00e9/1"})"});
  EXPECT_EQ(*call(table, "auth_device_poll", {{"clientId", "c"}}), (Json{{"status", "complete"}}));
  EXPECT_EQ(keyring->read(token_service, token_account).value(), "RT-\u00e9/1");
  EXPECT_TRUE(call(table, "auth_has_token").value().get<bool>());

  fake.script(token_endpoint, {200, R"({"access_token":"AT-1","refresh_token":"RT-2"})"});
  EXPECT_EQ(*call(table, "auth_acquire_access_token", acquire_args), Json("AT-1"));
  EXPECT_EQ(keyring->read(token_service, token_account).value(), "RT-2");
  // The previous token's "é" is sent as its UTF-8 bytes %C3%A9, and its "/" is sent as %2F.
  EXPECT_NE(fake.requests(token_endpoint).back().body.find("refresh_token=RT-%C3%A9%2F1"), std::string::npos);

  EXPECT_EQ(*call(table, "auth_sign_out"), Json(nullptr));
  EXPECT_EQ(keyring->read(token_service, token_account).error().kind, platform::CredentialErrorKind::NoEntry);
  EXPECT_FALSE(call(table, "auth_has_token").value().get<bool>());
}

}  // namespace
}  // namespace tarnel::auth
