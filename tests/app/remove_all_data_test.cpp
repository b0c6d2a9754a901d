#include <gtest/gtest.h>

#include <filesystem>

#include "auth/commands.hpp"
#include "auth/fake_identity.hpp"
#include "config/identity.hpp"
#include "config/instance_lock.hpp"
#include "app/platform_commands.hpp"
#include "support/driver.hpp"
#include "support/fixture.hpp"
#include "support/secret_service.hpp"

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

// A game (or an installer) holds an instance folder: nothing of the data folder goes, the call
// names the folder and its holder, and the credentials are forgotten all the same.
TEST(RemoveAllData, RemovesNothingWhileAnInstanceFolderIsHeld) {
  for (bool game : {true, false}) {
    test::ScratchFolder scratch;
    const auto data = scratch.path() / config::identifier;
    const auto held = data / "instances" / "held", free = data / "instances" / "free";
    test::write_file(held / "saves/world/level.dat", "world");
    test::write_file(free / "options.txt", "fov:90");
    test::write_file(data / "settings.json", "{}");
    Environment environment;
    environment.data_dir = config::data_dir_under(scratch.path());
    auth::AuthState state;
    platform::MemoryCredentialStore store;
    CommandTable table;
    register_platform_commands(table, state, store, environment);
    const std::string service(config::identifier);
    ASSERT_TRUE(store.write(service, std::string(config::refresh_token_account), "RT"));

    std::optional<config::InstanceLock> lock;
    if (auto opened = config::InstanceLock::open(held)) lock.emplace(std::move(*opened));
    ASSERT_TRUE(lock && (game ? lock->try_take_for_game() : lock->try_take()).value_or(false));
    const std::string holder = game ? " is in use by a running game" : " is in use by a loader installer";
    EXPECT_EQ(test::call(table, "remove_all_data"), CommandResult(std::unexpected("remove data: " + held.string() + holder)));
    EXPECT_EQ(test::read_file(held / "saves/world/level.dat"), "world");
    EXPECT_EQ(test::read_file(free / "options.txt"), "fov:90");
    EXPECT_EQ(test::read_file(data / "settings.json"), "{}");
    EXPECT_FALSE(store.peek(service, std::string(config::refresh_token_account)).has_value());

    lock.reset();
    EXPECT_EQ(test::call(table, "remove_all_data"), CommandResult(Json(nullptr)));
    EXPECT_FALSE(std::filesystem::exists(data));
  }
}

// The Secret Service stalls (its daemon stopped: the bus takes the calls, nobody answers), and a
// credential call of the page already waits on it. The files still go, the answer comes once the
// credential wait is over and says what was left, and the credentials go once the service
// answers again.
TEST(RemoveAllData, AStalledSecretServiceHoldsUpNeitherTheFilesNorTheAnswer) {
  const auto& service = test::SecretService::shared();
  const std::string service_name(config::identifier);
  auto store = platform::make_system_credential_store(service_name);
  for (auto account : {config::refresh_token_account, config::sessions_account}) {
    ASSERT_TRUE(platform::open_credential_entry(*store, service_name, account)->write("secret"));
  }
  test::ScratchFolder home;
  auto env = test::environment_for_home(home.path());
  env.erase("TARNEL_DRIVER_MEMORY_CREDENTIALS");
  env["DBUS_SESSION_BUS_ADDRESS"] = service.bus_address();
  env["TARNEL_TEST_CREDENTIAL_WAIT_MS"] = "500";
  const auto data = home.path() / ".local/share" / service_name;
  test::write_file(data / "instances" / "a" / "mods" / "m.jar", "jar");
  test::Driver driver(env);
  {
    test::SecretService::Stalled stalled(service);
    driver.send_line(R"({"cmd":"auth_has_token","id":"first"})");
    Json answer = driver.call("remove_all_data");
    EXPECT_EQ(answer, (Json{{"id", answer["id"]}, {"ok", false},
                            {"error", "remove credentials: the credential store did not answer"}}));
    EXPECT_FALSE(std::filesystem::exists(data));
  }
  // Credential calls keep their order: the first one read the token before it went.
  EXPECT_EQ(driver.call("auth_has_token")["value"], false);
  ASSERT_EQ(driver.others.size(), 1u);
  EXPECT_EQ(driver.others[0], (Json{{"id", "first"}, {"ok", true}, {"value", true}}));
  for (auto account : {config::refresh_token_account, config::sessions_account}) {
    EXPECT_EQ(platform::open_credential_entry(*store, service_name, account)->read().error().kind,
              platform::CredentialErrorKind::NoEntry)
        << account;
  }
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace tarnel
