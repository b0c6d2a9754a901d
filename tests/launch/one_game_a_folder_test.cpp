// One game at a time in an instance folder, also after the launcher that started it has ended:
// the game holds the folder's lock, so a second game there, deleting and clearing it are refused
// while it runs, and all work again once it has ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "launch/driver_session.hpp"
#include "support/fixture.hpp"

namespace tarnel::launch {
namespace {

using testing::DriverSession;
namespace fs = std::filesystem;

// Whether the process has ended (gone, or a zombie no one has reaped yet).
bool ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  return text.substr(text.rfind(')') + 2, 1) == "Z";
}

void wait_ended(int pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ended(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ended(pid)) << "the game " << pid << " did not end";
}

class OneGameAFolder : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(instance_); }
  void TearDown() override {
    for (int pid : games_) ::kill(pid, SIGKILL);
  }
  std::map<std::string, std::string> env(std::map<std::string, std::string> more = {}) const {
    more["HOME"] = home_.path().string();
    more["XDG_DATA_HOME"] = (home_ / "data").string();
    return more;
  }
  Json game_spec() const {
    return Json{{"javaPath", "/bin/sh"},
                {"mainClass", "-c"},
                {"gameArgs", {"exec sleep 600"}},
                {"gameDir", instance_.string()}};
  }
  Json spawn(DriverSession& driver) { return driver.call("launch_spawn", {{"spec", game_spec()}}); }
  int started_game(DriverSession& driver) {
    auto answer = spawn(driver);
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    int pid = answer["value"].value("pid", 0);
    if (pid > 0) games_.push_back(pid);
    return pid;
  }
  Json loadout() const { return {{"loadoutId", "pack"}}; }

  test::ScratchFolder home_;
  fs::path instance_ = home_ / "data/io.tarnel-mc.TarnelLauncher/instances/pack";
  std::vector<int> games_;
};

TEST_F(OneGameAFolder, SecondGameDeleteAndClearRefusedWhileTheGameRunsAcrossRestarts) {
  test::write_file(instance_ / "mods/a.jar", "mod");
  const std::string running = "a game is already running in " + instance_.string();
  const std::string in_use = instance_.string() + " is in use by a running game";
  int pid = 0;
  {
    DriverSession first(env());
    pid = started_game(first);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(spawn(first)["error"], running);
    EXPECT_EQ(first.finish(), 0);
  }
  ASSERT_FALSE(ended(pid)) << "the game ended with the launcher";

  DriverSession second(env());
  EXPECT_EQ(spawn(second)["error"], running);
  EXPECT_EQ(second.call("instance_delete", loadout())["error"], in_use);
  EXPECT_EQ(second.call("instance_clear_cache", loadout())["error"], in_use);
  EXPECT_TRUE(fs::exists(instance_ / "mods/a.jar"));
  // The lock file is the launcher's own: never listed among the instance's files.
  EXPECT_EQ(dump_compact(second.call("instance_list", loadout())["value"]), 
            R"([{"path":"logs/tarnel-launcher.log","sizeBytes":0},{"path":"mods/a.jar","sizeBytes":3}])");

  ::kill(pid, SIGKILL);
  wait_ended(pid);
  EXPECT_EQ(second.call("instance_clear_cache", loadout())["value"], nullptr);
  EXPECT_FALSE(fs::exists(instance_ / "mods"));
  int next = started_game(second);
  ASSERT_GT(next, 0);
  // The launcher keeps no hold of its own: the lock ends with its game.
  EXPECT_EQ(second.call("launch_kill", {{"id", 0}})["ok"], true);
  EXPECT_EQ(second.call("launch_wait", {{"id", 0}})["value"], 1);
  EXPECT_EQ(second.call("instance_delete", loadout())["value"], nullptr);
  EXPECT_FALSE(fs::exists(instance_));
}


// A launcher started after the game's launcher ended changes nothing in the game's folder: every
// command that writes there is refused before it touches anything, and so is removing the data
// folder, which stays whole; the page's early check answers the refusal. Once the game has
// ended, all of them work again.
TEST_F(OneGameAFolder, NothingChangesTheFolderOfARunningGameOfAnEarlierLauncher) {
  const fs::path data = home_ / "data/io.tarnel-mc.TarnelLauncher";
  test::write_file(instance_ / "mods/stale.jar", "stale mod");
  test::write_file(instance_ / "options.txt", "game's own options");
  test::write_file(data / "instances/other/options.txt", "newer options");
  fs::last_write_time(instance_ / "options.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));
  int pid = 0;
  {
    DriverSession first(env());
    pid = started_game(first);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(first.finish(), 0);
  }
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(instance_))
      if (entry.is_regular_file()) files[entry.path().lexically_relative(instance_).string()] = test::read_file(entry.path());
    return files;
  };
  const auto before = snapshot();

  DriverSession second(env({{"TARNEL_DRIVER_MEMORY_CREDENTIALS", "1"}}));
  const std::string running = "a game is already running in " + instance_.string();
  // Loopback with no server: a download that went ahead would fail otherwise.
  auto artifact = [](const std::string& kind, const std::string& path) {
    return Json{{"kind", kind}, {"path", path}, {"url", "https://127.0.0.1:1/x.jar"}};
  };
  EXPECT_EQ(second.call("instance_holder", loadout())["error"], running);
  EXPECT_EQ(second.call("instance_remove", {{"loadoutId", "pack"}, {"path", "mods/stale.jar"}})["error"], running);
  for (const auto& [kind, path] : {std::pair{"mod", "mods/stale.jar"}, {"natives", "libraries/n-natives-linux.jar"}})
    EXPECT_EQ(second.call("instance_fetch", {{"loadoutId", "pack"}, {"artifact", artifact(kind, path)}})["error"], running)
        << kind;
  EXPECT_EQ(second.call("game_options_sync", loadout())["error"], running);
  EXPECT_EQ(second.call("server_list_seed", {{"loadoutId", "pack"}, {"name", "A"}, {"address", "x:1"}})["error"], running);
  EXPECT_EQ(second.call("remove_all_data", Json::object())["error"],
            "remove data: " + instance_.string() + " is in use by a running game");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(test::read_file(data / "instances/other/options.txt"), "newer options");
  EXPECT_FALSE(fs::exists(data / "game-options.txt"));

  ::kill(pid, SIGKILL);
  wait_ended(pid);
  EXPECT_EQ(second.call("instance_holder", loadout())["value"], nullptr);
  EXPECT_EQ(second.call("instance_remove", {{"loadoutId", "pack"}, {"path", "mods/stale.jar"}})["value"], nullptr);
  EXPECT_EQ(second.call("game_options_sync", loadout())["value"], nullptr);
  EXPECT_EQ(test::read_file(instance_ / "options.txt"), "newer options");
  EXPECT_EQ(second.call("remove_all_data", Json::object())["value"], nullptr);
  EXPECT_FALSE(fs::exists(data));
}

// What the page sent is cut at 200 characters in every message, however long it was.
TEST_F(OneGameAFolder, ASpawnsMessagesCutTheJavaPathAndTheGameFolder) {
  DriverSession session(env());
  const std::string long_text(300'000, 'j');
  for (const auto& [java, dir] : {std::pair{"/" + long_text, (home_ / "missing").string()}, {"/bin/sh", "/" + long_text}}) {
    Json spec = game_spec();
    spec["javaPath"] = java;
    spec["gameDir"] = dir;
    auto answer = session.call("launch_spawn", {{"spec", spec}});
    ASSERT_FALSE(answer["ok"].get<bool>());
    const auto error = answer["error"].get<std::string>();
    EXPECT_LT(error.size(), 600u) << error.substr(0, 300);
  }
}

}  // namespace
}  // namespace tarnel::launch
