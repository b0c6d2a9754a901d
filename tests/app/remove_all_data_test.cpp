#include <gtest/gtest.h>

#include <filesystem>

#include "auth/commands.hpp"
#include "auth/fake_identity.hpp"
#include "config/identity.hpp"
#include "app/platform_commands.hpp"
#include "support/fixture.hpp"

namespace tarnel {
namespace {

// remove_all_data forgets a sign-in in progress: the next poll finds none, and makes no request.
TEST(RemoveAllData, ForgetsTheSignInInProgressAndBothCredentials) {
  test::ScratchFolder scratch;
  const std::filesystem::path& folder = scratch.path();
  std::filesystem::create_directories(folder / config::identifier);
  Environment environment;
  environment.data_dir = config::data_dir_under(folder);

  test::FakeIdentity fake;
  auth::AuthState state;
  platform::MemoryCredentialStore store;
  CommandTable table;
  auth::register_auth_commands(table, state, store, fake.client());
  register_platform_commands(table, state, store, environment);
  const std::string service(config::identifier);
  ASSERT_TRUE(store.write(service, std::string(config::refresh_token_account), "RT"));
  ASSERT_TRUE(store.write(service, std::string(config::sessions_account), "{}"));

  fake.script(test::device_code_endpoint,
              {200, R"({"device_code":"D","user_code":"U","verification_uri":"V","expires_in":900,"interval":1})"});
  ASSERT_TRUE(test::call(table, "auth_device_start", {{"clientId", "client"}, {"scope", "s"}}).has_value());
  auto requests_before = fake.server().requests().size();

  EXPECT_EQ(test::call(table, "remove_all_data"), CommandResult(Json(nullptr)));
  EXPECT_FALSE(std::filesystem::exists(folder / config::identifier));
  EXPECT_EQ(*test::call(table, "auth_device_poll", {{"clientId", "client"}}),
            (Json{{"status", "error"}, {"message", "no sign-in in progress"}}));
  EXPECT_EQ(fake.server().requests().size(), requests_before);
  EXPECT_FALSE(store.peek(service, std::string(config::refresh_token_account)).has_value());
  EXPECT_FALSE(store.peek(service, std::string(config::sessions_account)).has_value());
}

}  // namespace
}  // namespace tarnel
