/*
 * Tests the device-code sign-in commands against FakeIdentity, which answers scripted replies per
 * endpoint and records each request. auth_device_start posts a form to the device-code endpoint,
 * answers the prompt fields in camelCase and keeps the device code as the pending sign-in in
 * AuthState. auth_device_poll posts that code to the token endpoint and maps the reply to a
 * status, storing only the refresh token and ending the sign-in when it completes. The cases cover
 * the exact form encoding, how error messages are built and cut short, which outcomes keep the
 * pending code, and a poll still in flight when a newer start or a sign-out arrives.
 */
#include <gtest/gtest.h>

#include <future>

#include "auth/commands.hpp"
#include "auth/form_encoding.hpp"
#include "fake_identity.hpp"

namespace tarnel::auth {
namespace {

using test::call;
using test::device_code_endpoint;
using test::ScriptedReply;
using test::token_account;
using test::token_endpoint;
using test::token_service;

// A complete device-code reply whose device_code, DC-1, is the pending code the later tests
// expect.
const std::string prompt_body =
    R"({"device_code":"DC-1","user_code":"ABCD-EFGH","verification_uri":"https://www.microsoft.com/link",)"
    R"("expires_in":900,"interval":5,"message":"Go to the page and enter ABCD-EFGH"})";

// Each test gets a fresh fake service, auth state, memory store and table, and the commands are
// registered against the fake's client.
class DeviceSignIn : public ::testing::Test {
 protected:
  DeviceSignIn() { register_auth_commands(table, state, store, fake.client()); }

  CommandResult start() { return call(table, "auth_device_start", {{"clientId", "client"}, {"scope", "s"}}); }
  CommandResult poll() { return call(table, "auth_device_poll", {{"clientId", "client"}}); }
  // Scripts one device-code reply and runs start, which leaves that reply's device_code pending.
  void start_with(const std::string& body) {
    fake.script(device_code_endpoint, {200, body});
    ASSERT_TRUE(start().has_value());
  }

  test::FakeIdentity fake;
  AuthState state;
  platform::MemoryCredentialStore store;
  CommandTable table;
};

TEST(FormEncoding, FollowsTheUrlStandardSerializer) {
  // A space becomes '+', only alphanumerics and "*-._" stay raw, '~' and the other marks are
  // percent-encoded, each UTF-8 byte is encoded separately, and an empty value still writes its
  // '='.
  EXPECT_EQ(form_urlencode({{"a b", "x y"}, {"k", "*-._~!'()/?=&+%\xC3\xA9"}, {"empty", ""}}),
            "a+b=x+y&k=*-._%7E%21%27%28%29%2F%3F%3D%26%2B%25%C3%A9&empty=");
}

TEST_F(DeviceSignIn, StartAnswersThePromptAndSendsTheExactForm) {
  fake.script(device_code_endpoint, {200, prompt_body});
  auto reply = call(table, "auth_device_start",
                    {{"clientId", "id&=+ ~*é"}, {"scope", "XboxLive.signin offline_access"}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, (Json{{"userCode", "ABCD-EFGH"},
                          {"verificationUri", "https://www.microsoft.com/link"},
                          {"expiresIn", 900},
                          {"interval", 5},
                          {"message", "Go to the page and enter ABCD-EFGH"}}));
  auto requests = fake.requests(device_code_endpoint);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].host, "login.microsoftonline.com");
  // Fields go in the order client_id then scope, and 'é' becomes its two encoded bytes %C3%A9.
  EXPECT_EQ(requests[0].body, "client_id=id%26%3D%2B+%7E*%C3%A9&scope=XboxLive.signin+offline_access");
  EXPECT_EQ(requests[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
  // The pending value is the device_code, not the user code shown to the person.
  EXPECT_EQ(state.pending().value(), "DC-1");
}

TEST_F(DeviceSignIn, StartWithoutMessageAnswersNull) {
  fake.script(device_code_endpoint,
              {200, R"({"device_code":"D","user_code":"U","verification_uri":"V","expires_in":1,"interval":1,"x":2})"});
  auto reply = start();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  ASSERT_TRUE(reply->contains("message"));
  // A missing message comes back as an explicit null key instead of being left out.
  EXPECT_TRUE((*reply)["message"].is_null());
}

TEST_F(DeviceSignIn, StartFailuresKeepThePendingCode) {
  const std::string dash = " \u2014 ";
  std::string two_byte_description;
  // 300 two-byte characters are cut to 280 characters, which is 560 bytes, so the cut counts
  // characters and never splits a UTF-8 sequence; the 600 ASCII 'd's in the first case are cut to
  // 280 the same way.
  for (int i = 0; i < 300; ++i) two_byte_description += "\xC3\xA9";
  std::string two_byte_head;
  for (int i = 0; i < 280; ++i) two_byte_head += "\xC3\xA9";
  // An error with a description reads "(status) — error: description" and an error alone omits the
  // colon. A description without an error, a non-string error, or an HTML body gives only the
  // status. A 200 reply that cannot be parsed gives a "parse device code" message.
  struct Case {
    ScriptedReply reply;
    std::string message;
  } cases[] = {
      {{400, Json{{"error", "invalid_client"}, {"error_description", std::string(600, 'd')}}.dump()},
       "Microsoft device-code request failed (400 Bad Request)" + dash + "invalid_client: " + std::string(280, 'd')},
      {{400, Json{{"error", "E"}, {"error_description", two_byte_description}}.dump()},
       "Microsoft device-code request failed (400 Bad Request)" + dash + "E: " + two_byte_head},
      {{429, R"({"error":"E"})"}, "Microsoft device-code request failed (429 Too Many Requests)" + dash + "E"},
      {{400, R"({"error_description":"only"})"}, "Microsoft device-code request failed (400 Bad Request)"},
      {{400, R"({"error":5,"error_description":"x"})"}, "Microsoft device-code request failed (400 Bad Request)"},
      {{503, "<html>down</html>", "text/html"}, "Microsoft device-code request failed (503 Service Unavailable)"},
      {{599, ""}, "Microsoft device-code request failed (599 <unknown status code>)"},
      {{200, R"({"device_code":"D","user_code":"U","verification_uri":"V","expires_in":1})"},
       "parse device code: missing field `interval`"},
      {{200, R"({"device_code":"D","user_code":"U","verification_uri":"V","expires_in":1,"interval":"5"})"},
       "parse device code: invalid type: string \"5\", expected u64"},
      {{200, R"({"device_code":"D","device_code":"E","user_code":"U","verification_uri":"V","expires_in":1,"interval":1})"},
       "parse device code: duplicate field `device_code`"},
  };
  // A successful start comes first so that each failure below can be seen to leave DC-1 pending.
  start_with(prompt_body);
  for (const auto& c : cases) {
    fake.script(device_code_endpoint, c.reply);
    auto reply = start();
    ASSERT_FALSE(reply.has_value()) << c.message;
    EXPECT_EQ(reply.error(), c.message);
    EXPECT_EQ(state.pending().value(), "DC-1");
  }
  // A fractional interval, a negative expires_in and trailing text after the object are all
  // rejected as parse errors.
  for (const auto& body : {std::string(R"({"device_code":"D","user_code":"U","verification_uri":"V","expires_in":1,"interval":5.0})"),
                           std::string(R"({"device_code":"D","user_code":"U","verification_uri":"V","expires_in":-1,"interval":1})"),
                           prompt_body + " x"}) {
    fake.script(device_code_endpoint, {200, body});
    auto reply = start();
    ASSERT_FALSE(reply.has_value()) << body;
    EXPECT_TRUE(reply.error().starts_with("parse device code: ")) << reply.error();
  }
}

TEST_F(DeviceSignIn, PollWithNothingPendingSendsNoRequest) {
  auto reply = poll();
  ASSERT_TRUE(reply.has_value());
  // With nothing pending, poll succeeds with an error status instead of failing the command.
  EXPECT_EQ(*reply, (Json{{"status", "error"}, {"message", "no sign-in in progress"}}));
  EXPECT_TRUE(fake.server().requests().empty());
}

TEST_F(DeviceSignIn, PollRepliesByTokenResponse) {
  struct Case {
    ScriptedReply reply;
    Json expected;
    // Whether the pending code survives this outcome: only a completion, expired_token or
    // authorization_declined ends it.
    bool code_stays;
  } cases[] = {
      {{400, R"({"error":"authorization_pending","error_description":"wait"})"}, {{"status", "pending"}}, true},
      {{400, R"({"error":"slow_down"})"}, {{"status", "slow_down"}}, true},
      {{400, R"({"error":"invalid_grant","error_description":"AADSTS70000"})"},
       {{"status", "error"}, {"message", "invalid_grant"}}, true},
      {{400, R"({"error":"Authorization_Pending"})"}, {{"status", "error"}, {"message", "Authorization_Pending"}}, true},
      {{200, R"({"expires_in":3600,"scope":"x"})"}, {{"status", "error"}, {"message", "unexpected token response"}}, true},
      {{200, R"({"access_token":"AT","token_type":"Bearer"})"},
       {{"status", "error"}, {"message", "Microsoft returned no refresh token \u2014 is offline_access in the scope?"}},
       true},
      {{400, R"({"error":"expired_token"})"}, {{"status", "expired"}}, false},
      {{400, R"({"error":"authorization_declined"})"}, {{"status", "declined"}}, false},
  };
  for (const auto& c : cases) {
    start_with(prompt_body);
    fake.script(token_endpoint, c.reply);
    auto reply = poll();
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, c.expected);
    EXPECT_EQ(state.pending().value().has_value(), c.code_stays) << c.expected.dump();
    // Resets the pending code so each case starts from a single fresh start.
    state.clear_pending();
  }
  // None of these outcomes stores a refresh token.
  EXPECT_FALSE(store.peek(token_service, token_account).has_value());
}

TEST_F(DeviceSignIn, CompleteStoresOnlyTheRefreshTokenAndEndsTheSignIn) {
  // Reserved characters in the device code check its encoding in the token request.
  const std::string code = "GAQ/a+b=c~d*e f&g%";
  start_with(Json{{"device_code", code}, {"user_code", "U"}, {"verification_uri", "V"}, {"expires_in", 9}, {"interval", 1}}
                 .dump());
  // The stray "error" field is ignored once a refresh token is present.
  fake.script(token_endpoint, {200, R"({"access_token":"AT","refresh_token":"M.R3/x+y=z","error":"ignored"})"});
  auto reply = call(table, "auth_device_poll", {{"clientId", "c l/i"}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, (Json{{"status", "complete"}}));
  EXPECT_EQ(store.peek(token_service, token_account), "M.R3/x+y=z");

  auto requests = fake.requests(token_endpoint);
  ASSERT_EQ(requests.size(), 1u);
  // Fields go in the order grant_type, client_id, device_code, with '/', '+', '=', '~', '&' and
  // '%' encoded and '*' kept raw.
  EXPECT_EQ(requests[0].body,
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=c+l%2Fi"
            "&device_code=GAQ%2Fa%2Bb%3Dc%7Ed*e+f%26g%25");
  EXPECT_EQ(requests[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");

  EXPECT_EQ(*poll(), (Json{{"status", "error"}, {"message", "no sign-in in progress"}}));
  // Completion cleared the pending code, so this poll sent no second token request.
  EXPECT_EQ(fake.requests(token_endpoint).size(), 1u);
}

TEST_F(DeviceSignIn, StoreFailureFailsThePollAndKeepsTheCode) {
  start_with(prompt_body);
  store.fail_writes = true;
  fake.script(token_endpoint, {200, R"({"access_token":"AT","refresh_token":"RT"})"});
  auto reply = poll();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "store refresh token: credential store unavailable");
  // A failed store write fails the poll but keeps DC-1, so a later poll can retry.
  EXPECT_EQ(state.pending().value(), "DC-1");
}

TEST_F(DeviceSignIn, TransportReadAndParseFailures) {
  start_with(prompt_body);
  // Unlike start, a non-JSON error body from the token endpoint is reported as a parse failure,
  // not as a status message.
  fake.script(token_endpoint, {502, "<html><body>Bad gateway</body></html>", "text/html"});
  auto reply = poll();
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("parse token response: ")) << reply.error();
  fake.script(token_endpoint, {200, R"({"access_token":"AT","refresh_token":"RT-secret\q"})"});
  reply = poll();
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("parse token response: ")) << reply.error();
  // The invalid escape makes the body unparsable, and the message must not echo the token's text.
  EXPECT_EQ(reply.error().find("secret"), std::string::npos) << reply.error();

  // The announced length covers the five trailing spaces, but the connection closes before they
  // arrive. The part received is valid JSON, yet the short body is still a read error.
  fake.script(token_endpoint, {200, R"({"error":"authorization_pending"}     )", "application/json", false, 5});
  reply = poll();
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("read token response: ")) << reply.error();

  fake.script(device_code_endpoint, {200, prompt_body + "          ", "application/json", false, 5});
  reply = start();
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("read device code response: ")) << reply.error();

  test::DroppingListener dropping;
  // This client routes login.microsoftonline.com to the local dropping listener and trusts the
  // fake's CA, so both commands fail at the transport level.
  auto unreachable = http::make_client(
      {{"login.microsoftonline.com:443:127.0.0.1:" + std::to_string(dropping.port())}, fake.server().ca_file(), false});
  CommandTable other;
  register_auth_commands(other, state, store, *unreachable);
  reply = call(other, "auth_device_poll", {{"clientId", "c"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("poll token: ")) << reply.error();
  // The transport error must not reveal the device code.
  EXPECT_EQ(reply.error().find("DC-1"), std::string::npos);
  reply = call(other, "auth_device_start", {{"clientId", "c"}, {"scope", "s"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("request device code: ")) << reply.error();
  // Transport failures leave the pending code in place.
  EXPECT_EQ(state.pending().value(), "DC-1");
}

TEST_F(DeviceSignIn, APollInFlightDoesNotClearANewerSignIn) {
  start_with(prompt_body);
  // The held expired_token reply keeps this poll waiting until release().
  fake.script(token_endpoint, {400, R"({"error":"expired_token"})", "application/json", true});
  auto in_flight = std::async(std::launch::async, [this] { return poll(); });
  ASSERT_TRUE(fake.wait_until_held());
  // While the first poll is held, a newer start replaces the pending code with DC-2.
  start_with(R"({"device_code":"DC-2","user_code":"U","verification_uri":"V","expires_in":1,"interval":1})");
  fake.release();
  ASSERT_EQ(in_flight.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_EQ(*in_flight.get(), (Json{{"status", "expired"}}));
  // The late expired reply clears only the code it polled with, so DC-2 stays pending.
  EXPECT_EQ(state.pending().value(), "DC-2");
}

TEST_F(DeviceSignIn, SignOutAndRemoveAllDataEndTheSignIn) {
  start_with(prompt_body);
  ASSERT_TRUE(call(table, "auth_sign_out").has_value());
  EXPECT_EQ(*poll(), (Json{{"status", "error"}, {"message", "no sign-in in progress"}}));

  start_with(prompt_body);
  // Clearing the whole auth state ends the sign-in just as auth_sign_out does, and neither poll
  // sends a token request.
  state.clear();
  EXPECT_EQ(*poll(), (Json{{"status", "error"}, {"message", "no sign-in in progress"}}));
  EXPECT_TRUE(fake.requests(token_endpoint).empty());
}

TEST_F(DeviceSignIn, APollCompletingAfterSignOutStoresNothing) {
  start_with(prompt_body);
  fake.script(token_endpoint, {200, R"({"access_token":"AT","refresh_token":"RT"})", "application/json", true});
  auto in_flight = std::async(std::launch::async, [this] { return poll(); });
  ASSERT_TRUE(fake.wait_until_held());
  // The sign-out happens while the token reply is held.
  state.clear();
  fake.release();
  ASSERT_EQ(in_flight.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_EQ(*in_flight.get(), (Json{{"status", "error"}, {"message", "no sign-in in progress"}}));
  // The completed reply arrives after sign-out, so it answers no sign-in and stores no refresh
  // token.
  EXPECT_FALSE(store.peek(token_service, token_account).has_value());
}

TEST_F(DeviceSignIn, PoisonedStateFailsBothCommands) {
  state.poison_for_test();
  EXPECT_EQ(poll().error(), "auth state poisoned");
  fake.script(device_code_endpoint, {200, prompt_body});
  EXPECT_EQ(start().error(), "auth state poisoned");
  // Once the pending code is cleared, sign-out succeeds again.
  state.clear_pending();
  ASSERT_TRUE(call(table, "auth_sign_out").has_value());
}

TEST_F(DeviceSignIn, ArgumentsAreReadBeforeAnyRequest) {
  auto reply = call(table, "auth_device_start", {{"clientId", "c"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(),
            "invalid args `scope` for command `auth_device_start`: command auth_device_start missing required key scope");
  reply = call(table, "auth_device_poll", {{"clientId", 5}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("invalid args `clientId` for command `auth_device_poll`: ")) << reply.error();
  // Both calls fail on their arguments before any request is sent.
  EXPECT_TRUE(fake.server().requests().empty());
}

}  // namespace
}  // namespace tarnel::auth
