/*
 * Runs a full sign-in through the launcher driver with its own command table and HTTPS client,
 * routed to FakeIdentity by the test environment hooks. The sequence is start, a pending poll, a
 * completing poll, an access token from the stored refresh token, sign-out, and checks that
 * nothing is left afterwards.
 */
#include <gtest/gtest.h>

#include "fake_identity.hpp"
#include "support/driver.hpp"

namespace tarnel::auth {
namespace {

using test::device_code_endpoint;
using test::token_endpoint;

// Builds the success envelope each driver answer carries around its value.
Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
// Drops the per-call id so answers can be compared with a fixed expected value.
Json strip_id(Json answer) {
  answer.erase("id");
  return answer;
}

// The launcher's own command table and HTTPS client, with login.microsoftonline.com routed
// to the fake identity service by the test hooks.
TEST(SignInThroughTheDriver, SignInRefreshAndSignOut) {
  test::FakeIdentity fake;
  test::ScratchFolder home;
  auto environment = test::environment_for_home(home.path());
  // These two hooks route the identity host to the fake server and make the client trust its CA.
  environment["TARNEL_TEST_CONNECT_TO"] = fake.server().connect_to_env();
  environment["TARNEL_TEST_CA_FILE"] = fake.server().ca_file();
  test::Driver driver(environment);

  const Json args{{"clientId", "client"}, {"scope", "XboxLive.signin offline_access"}};
  fake.script(device_code_endpoint,
              {200, R"({"device_code":"DC","user_code":"U-1","verification_uri":"https://v","expires_in":900,"interval":5})"});
  EXPECT_EQ(strip_id(driver.call("auth_device_start", args)),
            ok({{"userCode", "U-1"}, {"verificationUri", "https://v"}, {"expiresIn", 900}, {"interval", 5},
                {"message", nullptr}}));
  fake.script(token_endpoint, {400, R"({"error":"authorization_pending"})"});
  EXPECT_EQ(strip_id(driver.call("auth_device_poll", {{"clientId", "client"}})), ok({{"status", "pending"}}));
  fake.script(token_endpoint, {200, R"({"access_token":"AT-0","refresh_token":"RT-1"})"});
  // The completing poll stores RT-1 as the refresh token, so auth_has_token turns true.
  EXPECT_EQ(strip_id(driver.call("auth_device_poll", {{"clientId", "client"}})), ok({{"status", "complete"}}));
  EXPECT_EQ(strip_id(driver.call("auth_has_token")), ok(true));

  fake.script(token_endpoint, {200, R"({"access_token":"AT-1"})"});
  EXPECT_EQ(strip_id(driver.call("auth_acquire_access_token", args)), ok("AT-1"));
  EXPECT_EQ(strip_id(driver.call("auth_sign_out")), ok(nullptr));
  EXPECT_EQ(strip_id(driver.call("auth_has_token")), ok(false));
  // After sign-out there is no refresh token, so the command answers null without sending a
  // request.
  EXPECT_EQ(strip_id(driver.call("auth_acquire_access_token", args)), ok(nullptr));
  EXPECT_EQ(driver.finish(), 0);

  auto requests = fake.server().requests();
  // The four requests are the device-code request, two polls and one refresh.
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) EXPECT_EQ(r.host, "login.microsoftonline.com");
  // The refresh form sends the stored refresh token together with the scope from the arguments.
  EXPECT_EQ(requests[3].body,
            "grant_type=refresh_token&client_id=client&refresh_token=RT-1&scope=XboxLive.signin+offline_access");
}

}  // namespace
}  // namespace tarnel::auth
