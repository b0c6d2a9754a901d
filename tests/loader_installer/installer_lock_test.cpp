// An installer left running by a killed launcher holds its instance folder: the next launcher's
// loader_install waits for it and then answers the finished install, with no second run beside it.
// The installer is a shell script in place of Java that holds still until the test lets it go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/digest.hpp"
#include "launch/driver_session.hpp"
#include "loader_installer/forge_installer.hpp"
#include "support/fixture.hpp"

namespace tarnel::loader_installer {
namespace {

namespace fs = std::filesystem;
using testing::DriverSession;

using namespace test_forge;
constexpr const char* kLibrary = "libraries/net/example/big/1.0/big-1.0.jar";

// Run as `java -jar <installer> --installClient <dir>`: writes the library in two halves of
// 1,000,000 bytes, waiting between them for a line on the control folder's "go" pipe.
constexpr const char* kInstallerScript = R"sh(
dir="$4"
control="$dir/fake-installer"
echo run >> "$control/runs"
mkdir -p "$dir/libraries/net/example/big/1.0"
head -c 1000000 /dev/zero >> "$dir/libraries/net/example/big/1.0/big-1.0.jar"
: > "$control/started-$(wc -l < "$control/runs" | tr -d ' ')"
read go < "$control/go"
head -c 1000000 /dev/zero >> "$dir/libraries/net/example/big/1.0/big-1.0.jar"
mkdir -p "$dir/versions/1.20.1-forge-47.1.0"
cp "$control/profile.json" "$dir/versions/1.20.1-forge-47.1.0/1.20.1-forge-47.1.0.json"
: > "$control/ended"
)sh";

class InstallerLock : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_script(java_, kInstallerScript);
    test::write_file(instance_ / kInstallerPath, installer_);
    test::write_file(control() / "profile.json", dump_compact(profile()));
    ASSERT_EQ(::mkfifo((control() / "go").c_str(), 0600), 0);
  }
  // A run still waiting for its line must not outlive the test.
  void TearDown() override {
    for (int i = 0; i < 2; ++i) {
      int fd = ::open((control() / "go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) break;
      (void)!::write(fd, "go\n", 3);
      ::close(fd);
    }
  }

  fs::path control() const { return instance_ / "fake-installer"; }
  std::map<std::string, std::string> env() const {
    return {{"HOME", home_.path().string()}, {"XDG_DATA_HOME", (home_ / "data").string()}};
  }
  static Json profile() {
    return {{"id", kVersionId}, {"mainClass", "M"}, {"inheritsFrom", "1.20.1"},
            {"libraries", {{{"name", "net.example:big:1.0"}}}}};
  }
  Json args() const {
    Json spec = {{"loader", "forge"},
                 {"minecraftVersion", "1.20.1"},
                 {"loaderVersion", "47.1.0"},
                 {"versionId", kVersionId},
                 {"artifact", {{"kind", "installer"}, {"path", kInstallerPath}, {"url", kInstallerUrl},
                               {"sha1", sha1_hex(installer_)}, {"sizeBytes", installer_.size()}}},
                 {"profilePath", std::string("versions/") + kVersionId + "/" + kVersionId + ".json"}};
    return {{"loadoutId", "forge-pack"}, {"javaPath", java_.string()}, {"spec", spec}};
  }
  // A launcher starts the installer and is killed while it works; the installer goes on,
  // holding the instance, until release().
  void leave_an_installer_of_a_killed_launcher() const {
    DriverSession first(env());
    first.send("loader_install", args());
    test::wait_for_file(control() / "started-1");
    ASSERT_TRUE(fs::exists(control() / "started-1"));
    ::kill(first.pid(), SIGKILL);
  }
  // Lets the waiting run go on.
  void release() const {
    std::ofstream go(control() / "go");
    go << "go\n";
  }
  // Whether some open file waits for a lock of the instance's lock file (a "->" line of
  // /proc/locks naming its inode).
  bool someone_waits_for_the_lock() const {
    struct stat info {};
    if (::stat((instance_ / ".tarnel-lock").c_str(), &info) != 0) return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(info.st_ino);
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") == std::string::npos) continue;
      std::istringstream fields(line);
      for (std::string field; fields >> field;) {
        if (field.size() > inode.size() && field.ends_with(inode)) return true;
      }
    }
    return false;
  }

  test::ScratchFolder home_;
  fs::path instance_ = home_ / "data/io.tarnel-mc.TarnelLauncher/instances/forge-pack";
  fs::path java_ = home_ / "java";
  std::string installer_ = "installer bytes";
};

TEST_F(InstallerLock, AKilledLaunchersInstallerIsWaitedForNotDoubled) {
  ASSERT_NO_FATAL_FAILURE(leave_an_installer_of_a_killed_launcher());

  DriverSession second(env());
  int call = second.send("loader_install", args());
  // Either the second call waits for the lock, or (the fault) it runs a second installer.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!someone_waits_for_the_lock() && !fs::exists(control() / "started-2") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(control() / "started-2")) << "a second installer runs beside the first";
  EXPECT_TRUE(someone_waits_for_the_lock());

  release();
  auto answer = second.answer(call, std::chrono::seconds(60));
  EXPECT_TRUE(fs::exists(control() / "ended")) << "answered before the first installer ended";
  EXPECT_EQ(answer["value"], profile()) << answer.dump();
  EXPECT_EQ(test::read_file(control() / "runs"), "run\n");
  EXPECT_EQ(fs::file_size(instance_ / kLibrary), 2'000'000u);
}

TEST_F(InstallerLock, BesideARunningGameNoInstallerRuns) {
  DriverSession session(env());
  auto game = session.call("launch_spawn", {{"spec", {{"javaPath", "/bin/sh"}, {"mainClass", "-c"},
                                                     {"gameArgs", {"exec sleep 600"}},
                                                     {"gameDir", instance_.string()}}}});
  ASSERT_TRUE(game["ok"].get<bool>()) << game.dump();
  // Not installed: refused at once, nothing runs in the game's folder.
  EXPECT_EQ(session.call("loader_install", args())["error"], "a game is already running in " + instance_.string());
  EXPECT_FALSE(fs::exists(control() / "runs"));
  // Installed (the game's own files): answered at once, without waiting for the game.
  test::write_file(instance_ / "versions" / kVersionId / (std::string(kVersionId) + ".json"), dump_compact(profile()));
  test::write_file(instance_ / kLibrary, "library");
  EXPECT_EQ(session.call("loader_install", args())["value"], profile());
  EXPECT_FALSE(fs::exists(control() / "runs"));
  EXPECT_EQ(session.call("launch_kill", {{"id", 0}})["ok"], true);
  EXPECT_EQ(session.call("launch_wait", {{"id", 0}})["value"], 1);
}


// While a killed launcher's installer works in the folder, the next launcher names it as such to
// a delete or a clear, and the page's check sees it; a loader_install waiting behind it ends when
// the launch is cancelled, runs nothing, and keeps no hold of the folder afterwards.
TEST_F(InstallerLock, AWaitBehindAnotherInstallerEndsWhenTheLaunchIsCancelled) {
  ASSERT_NO_FATAL_FAILURE(leave_an_installer_of_a_killed_launcher());
  DriverSession second(env());
  const Json loadout = {{"loadoutId", "forge-pack"}};
  const std::string in_use = instance_.string() + " is in use by a loader installer";
  EXPECT_EQ(second.call("instance_holder", loadout)["value"], "installer");
  EXPECT_EQ(second.call("instance_delete", loadout)["error"], in_use);
  EXPECT_EQ(second.call("instance_clear_cache", loadout)["error"], in_use);
  EXPECT_EQ(second.call("launch_spawn", {{"spec", {{"javaPath", "/bin/sh"}, {"mainClass", "-c"},
                                                   {"gameArgs", {"exec sleep 600"}},
                                                   {"gameDir", instance_.string()}}}})["error"],
            in_use);
  EXPECT_TRUE(fs::exists(instance_ / kInstallerPath));

  int call = second.send("loader_install", args());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!someone_waits_for_the_lock() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(someone_waits_for_the_lock());
  EXPECT_EQ(second.call("loader_install_cancel", loadout)["value"], nullptr);
  EXPECT_EQ(second.answer(call, std::chrono::seconds(60))["error"], "the launch was cancelled");
  EXPECT_FALSE(fs::exists(control() / "ended")) << "the wait ended with the installer, not with the cancel";

  release();
  test::wait_for_file(control() / "ended");
  // The abandoned wait gets the lock once the installer ends and lets go of it at once.
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Json holder;
  while ((holder = second.call("instance_holder", loadout)["value"]) != nullptr && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(test::read_file(control() / "runs"), "run\n");
  EXPECT_EQ(second.call("loader_install", args())["value"], profile());
  EXPECT_EQ(test::read_file(control() / "runs"), "run\n");
}

// A cancel sent right after the call, while it still checks and hashes the installer (a large
// one here) or waits for a worker, ends it all the same: the call answers the cancel and never
// waits behind the other installer.
TEST_F(InstallerLock, ACancelSentRightAfterTheCallIsNotLost) {
  installer_ = std::string(64 << 20, 'i');
  test::write_file(instance_ / kInstallerPath, installer_);
  ASSERT_NO_FATAL_FAILURE(leave_an_installer_of_a_killed_launcher());
  DriverSession second(env());
  const Json loadout = {{"loadoutId", "forge-pack"}};
  for (int attempt = 0; attempt < 3; ++attempt) {
    int call = second.send("loader_install", args());
    EXPECT_EQ(second.call("loader_install_cancel", loadout)["value"], nullptr);
    EXPECT_EQ(second.answer(call, std::chrono::seconds(60))["error"], "the launch was cancelled") << attempt;
  }
  EXPECT_FALSE(fs::exists(control() / "ended"));
  EXPECT_EQ(test::read_file(control() / "runs"), "run\n");
  release();
  test::wait_for_file(control() / "ended");
}

}  // namespace
}  // namespace tarnel::loader_installer
