#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "auth/commands.hpp"
#include "auth/fake_identity.hpp"
#include "config/identity.hpp"
#include "app/platform_commands.hpp"

namespace tarnel {
namespace {

// The environment variable set for the scope of one test, and restored afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (previous_) ::setenv(name_, previous_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// remove_all_data forgets a sign-in in progress: the next poll finds none, and makes no request.
TEST(RemoveAllData, ForgetsTheSignInInProgressAndBothCredentials) {
  auto folder = std::filesystem::temp_directory_path() / ("tarnel-remove-all-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / config::identifier);
  ScopedEnvironment data_home("XDG_DATA_HOME", folder.string());

  test::FakeIdentity fake;
  auth::AuthState state;
  platform::MemoryCredentialStore store;
  CommandTable table;
  auth::register_auth_commands(table, state, store, fake.client());
  register_platform_commands(table, state, store);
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
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarnel
