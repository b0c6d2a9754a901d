// One game at a time in an instance folder, also after the launcher that started it has ended:
// the game holds the folder's lock, so a second game there, deleting and clearing it are refused
// while it runs, and all work again once it has ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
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
  std::map<std::string, std::string> env() const {
    return {{"HOME", home_.path().string()}, {"XDG_DATA_HOME", (home_ / "data").string()}};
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

}  // namespace
}  // namespace tarnel::launch
