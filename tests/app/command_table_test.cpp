/*
 * Checks the application's command table against a fixed list of names and run modes, checks which
 * credential commands share one lane, and checks that launch_kill's unsigned "id" argument accepts
 * no other JSON type, with exact error texts.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/application.hpp"
#include "auth/commands.hpp"
#include "support/driver.hpp"

namespace {

// An event sink that discards everything; Application needs one to be constructed.
class NoEvents final : public tarnel::EventSink {
 public:
  void emit(const std::string&, const tarnel::Json&) override {}
};

using Mode = tarnel::CommandMode;

// The application's 36 commands and how each runs.
const std::map<std::string, Mode> kCommands = {
    {"data_dir", Mode::Sync},          {"launcher_platform", Mode::Sync},
    {"launcher_target", Mode::Sync},   {"updater_supported", Mode::Sync},
    {"open_external", Mode::Sync},     {"reveal_data_dir", Mode::Sync},
    {"remove_all_data", Mode::Async},   {"settings_read", Mode::Sync},
    {"settings_write", Mode::Sync},    {"library_read", Mode::Sync},
    {"library_write", Mode::Sync},     {"auth_device_start", Mode::Async},
    {"auth_device_poll", Mode::Async}, {"auth_acquire_access_token", Mode::Async},
    {"auth_has_token", Mode::Async},    {"auth_sign_out", Mode::Async},
    {"tarnel_session_get", Mode::Async}, {"tarnel_session_set", Mode::Async},
    {"tarnel_session_clear", Mode::Async}, {"instance_dir", Mode::Sync},
    {"instance_fetch", Mode::Async},   {"instance_list", Mode::Sync},
    {"instance_remove", Mode::Sync},   {"instance_delete", Mode::Sync},
    {"instance_clear_cache", Mode::Sync}, {"reveal_instance_dir", Mode::Sync},
    {"game_options_sync", Mode::Sync}, {"server_list_seed", Mode::Sync},
    {"java_ensure", Mode::Async},      {"loader_install", Mode::Async},
    {"launch_spawn", Mode::Sync},      {"launch_wait", Mode::Async},
    {"launch_kill", Mode::Sync},       {"launch_log_tail", Mode::Sync},
    {"instance_holder", Mode::Sync},   {"loader_install_cancel", Mode::Sync},
};

}  // namespace

TEST(CommandTable, HoldsOnlyTheApplicationsCommandsInTheirModes) {
  // Guards the expected table itself: a name dropped from kCommands, or a duplicate key that the
  // map collapses, changes the count.
  ASSERT_EQ(kCommands.size(), 36u);
  NoEvents events;
  tarnel::Application app(events, std::make_unique<tarnel::platform::MemoryCredentialStore>());
  // Every registered command must appear in kCommands with the same mode, which catches commands
  // missing from the list.
  for (const auto& name : app.commands().names()) {
    auto expected = kCommands.find(name);
    ASSERT_NE(expected, kCommands.end()) << "not an application command: " << name;
    EXPECT_EQ(app.commands().find(name)->mode, expected->second) << name;
  }
  // The other direction is checked only for these names, each of which must be registered.
  for (const char* name : {"data_dir", "launcher_platform", "launcher_target", "updater_supported", "open_external",
                           "reveal_data_dir", "remove_all_data", "settings_read", "settings_write", "library_read",
                           "library_write"}) {
    EXPECT_NE(app.commands().find(name), nullptr) << name;
  }
  // What calls the credential store runs off the UI thread, one call at a time (remove_all_data
  // puts its credential step there and removes the files beside it).
  for (const char* name : {"auth_has_token", "auth_sign_out", "tarnel_session_get", "tarnel_session_set",
                           "tarnel_session_clear"}) {
    // The lane is compared by address, so these commands must hold the one object that
    // credential_lane returns.
    EXPECT_EQ(app.commands().find(name)->lane, &tarnel::auth::credential_lane()) << name;
  }
}

TEST(CommandTable, UnsignedArgumentsAreStrict) {
  tarnel::test::ScratchFolder home;
  tarnel::test::Driver driver(tarnel::test::environment_for_home(home.path()));
  const std::string prefix = "invalid args `id` for command `launch_kill`: ";
  // A reply with no "error" key gives "", so a call that succeeds fails each comparison.
  auto error_of = [&](const tarnel::Json& args) { return driver.call("launch_kill", args).value("error", ""); };
  EXPECT_EQ(error_of(tarnel::Json::object()), prefix + "command launch_kill missing required key id");
  EXPECT_EQ(error_of({{"id", -1}}), prefix + "invalid value: integer `-1`, expected u64");
  // Each of these values must be refused as a type error, including 17.0, whose value is whole, so
  // floats, booleans, strings and null are never converted to an integer.
  for (const tarnel::Json& bad : {tarnel::Json(17.5), tarnel::Json(true), tarnel::Json("17"), tarnel::Json(nullptr),
                                  tarnel::Json(17.0)}) {
    EXPECT_TRUE(error_of({{"id", bad}}).starts_with(prefix + "invalid type: ")) << bad;
  }
}
