/*
 * Exercises the instance folder operations on a fresh data directory per test: listing files as
 * JSON, removing one file, deleting a whole instance, clearing its cache and handing the folder to
 * xdg-open. Listings are expected to skip links, write temporaries and natives jars not known to
 * be fully unpacked, and to survive files vanishing mid-walk. Delete and clear take the folder's
 * lock first, and failures name the path and the OS error with its number.
 */
#include "instance/instance_files.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <chrono>
#include <thread>

#include "config/instance_lock.hpp"
#include "instance/game_options.hpp"
#include "instance_fixture.hpp"
#include "support/program_search.hpp"

namespace tarnel::instance {
namespace {

using test::read_file;
using test::write_file;

using InstanceFiles = test::InstanceTest;

// Listing an id with no folder yet creates the folder and returns an empty array.
TEST_F(InstanceFiles, ListOfNewLoadoutCreatesDirectoryAndIsEmpty) {
  auto list = instance_list(data_dir_, "new");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(dump_compact(*list), "[]");
  EXPECT_TRUE(std::filesystem::is_directory(instance("new")));
}

// Symlinks, whether to a folder or to a file, and empty folders are absent, while the FIFO is
// listed with size 0; nested paths use forward slashes relative to the instance.
TEST_F(InstanceFiles, ListHoldsRegularFilesOnlyWithSlashPaths) {
  auto dir = instance("p");
  write_file(dir / "mods" / "x.jar", "12345");
  write_file(dir / "client.jar", "");
  std::filesystem::create_directories(dir / "empty" / "deeper");
  write_file(root_ / "outside" / "a.txt", "a");
  write_file(root_ / "outside" / "b.txt", "b");
  std::filesystem::create_directory_symlink(root_ / "outside", dir / "linked");
  std::filesystem::create_symlink(root_ / "outside" / "a.txt", dir / "file-link");
  ::mkfifo((dir / "pipe").c_str(), 0600);
  auto list = instance_list(data_dir_, "p");
  ASSERT_TRUE(list) << list.error();
  std::map<std::string, std::uint64_t> seen;
  for (const auto& entry : *list) {
    ASSERT_EQ(entry.begin().key(), "path");  // keys in the documented order
    seen[entry["path"].get<std::string>()] = entry["sizeBytes"].get<std::uint64_t>();
  }
  std::map<std::string, std::uint64_t> expected{{"mods/x.jar", 5}, {"client.jar", 0}, {"pipe", 0}};
  EXPECT_EQ(seen, expected);
  // The compact dump shows each entry as path then sizeBytes, with the size as a bare number.
  EXPECT_NE(dump_compact(*list).find(R"({"path":"mods/x.jar","sizeBytes":5})"), std::string::npos);
}

// Not listed: hidden temporaries of writes (files, and a jar's unpacking folder), natives jars'
// marks, and natives jars without their mark. Names that only look alike are listed.
TEST_F(InstanceFiles, ListLeavesOutTemporariesAndNativesJarsNotKnownWhole) {
  auto dir = instance("p");
  const std::string lwjgl = "libraries/org/lwjgl/lwjgl/3.3.1/";
  // Hidden write temporaries: a leading-dot name with a twelve-character .part- suffix, an
  // unpacking folder under .natives.part-, and a leading-dot name ending in twelve characters and
  // .tmp.
  for (const char* hidden : {"mods/.x.jar.part-0123456789ab", ".natives.part-a1b2c3d4e5f6/linux/lib.so",
                             "libraries/.l.jar.0123456789ab.tmp"})
    write_file(dir / hidden, "hidden");
  // A natives jar with no .unpacked mark beside it counts as not whole and is left out.
  write_file(dir / lwjgl / "lwjgl-3.3.1-natives-linux.jar", "half unpacked");
  write_file(dir / lwjgl / "lwjgl-glfw-3.3.1-natives-linux.jar", "whole");
  // The mark gets the glfw jar listed, while the mark itself is not listed.
  write_file(dir / lwjgl / ".lwjgl-glfw-3.3.1-natives-linux.jar.unpacked", "");
  write_file(dir / lwjgl / "lwjgl-3.3.1-natives.jar", "bare classifier, no mark");
  // Lookalikes that stay listed, such as a .part- suffix shorter than twelve characters, a
  // temporary name without its leading dot and an .unpacked mark with no natives jar.
  const std::vector<std::string> listed = {
      "mods/.x.jar.part-0123",  "mods/x.jar.part-0123456789ab", ".natives.part-a1b2c3d4e5f6.d/x",
      "libraries/natives.jar",  "libraries/lwjgl-3.3.1-nativesx.jar", "libraries/lwjgl-natives-linux.zip",
      "mods/.a.jar.unpacked",   "mods/a-natives-linux.jar", lwjgl + "lwjgl-glfw-3.3.1-natives-linux.jar"};
  // The last name is the glfw jar already written above, so it is skipped here.
  for (const auto& name : listed)
    if (name != listed.back()) write_file(dir / name, "x");
  auto list = instance_list(data_dir_, "p");
  ASSERT_TRUE(list) << list.error();
  std::set<std::string> seen;
  for (const auto& entry : *list) seen.insert(entry["path"].get<std::string>());
  // Set equality also proves every hidden temporary, mark and unmarked natives jar is absent.
  EXPECT_EQ(seen, std::set<std::string>(listed.begin(), listed.end()));
}

TEST_F(InstanceFiles, ListDuringRenamesNeverFailsOnAFileThatJustWent) {
  auto dir = instance("busy");
  write_file(dir / "mods" / "kept.jar", "k");
  std::atomic<bool> stop{false};
  // A second thread keeps writing a .part- temporary and renaming it over x.jar, so entries appear
  // and vanish while up to 300 listings run; none may fail.
  std::thread churn([&] {
    for (int i = 0; !stop; ++i) {
      auto spool = dir / "mods" / (".x.jar.part-" + std::to_string(i));
      write_file(spool, "x");
      std::filesystem::rename(spool, dir / "mods" / "x.jar");
    }
  });
  bool all_listed = true;
  for (int round = 0; round < 300 && all_listed; ++round) {
    auto list = instance_list(data_dir_, "busy");
    if (!list) {
      ADD_FAILURE() << list.error();
      all_listed = false;
    }
  }
  // The churn thread writes into the instance folder, so it is stopped and joined before the test
  // returns.
  stop = true;
  churn.join();
}

TEST_F(InstanceFiles, ListFailsOnUnreadableFolder) {
  // Root ignores folder permissions, so the failure cannot be produced.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  auto dir = instance("p");
  write_file(dir / "locked" / "x", "x");
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
  auto list = instance_list(data_dir_, "p");
  // Permissions are restored before any assertion, so a failing assertion still leaves the folder
  // removable.
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "list instance: Permission denied (os error 13)");
}

TEST_F(InstanceFiles, RemoveFileMissingFileAndFolder) {
  auto dir = instance("p");
  write_file(dir / "mods" / "old.jar", "x");
  // Removing a file that is already gone succeeds, so the call can repeat; a folder is refused
  // with EISDIR instead of removed.
  EXPECT_TRUE(instance_remove(data_dir_, "p", "mods/old.jar"));
  EXPECT_FALSE(std::filesystem::exists(dir / "mods" / "old.jar"));
  EXPECT_TRUE(instance_remove(data_dir_, "p", "mods/old.jar"));
  auto folder = instance_remove(data_dir_, "p", "mods");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "remove " + (dir / "mods").string() + ": Is a directory (os error 21)");
  EXPECT_EQ(instance_remove(data_dir_, "p", "../x").error(), "unsafe path: ../x");
  EXPECT_EQ(instance_remove(data_dir_, "p", "").error(), "empty path");
}

TEST_F(InstanceFiles, DeleteSavesNewerOptionsAndRemovesEverything) {
  // Deleting an id with no folder succeeds without creating one.
  EXPECT_TRUE(instance_delete(data_dir_, "never"));
  EXPECT_FALSE(std::filesystem::exists(instance("never")));
  // The sync setting is off, yet the delete still saves the instance's options.txt as
  // game-options.txt, since no shared copy exists.
  write_file(data_ / "settings.json", R"({"syncGameOptions": false})");
  auto dir = instance("p");
  write_file(dir / "options.txt", "fov:90");
  write_file(dir / "mods" / "a.jar", "a");
  write_file(root_ / "keep" / "precious", "p");
  // A link to a folder outside the instance: the delete removes the link while the target's file
  // survives.
  std::filesystem::create_directory_symlink(root_ / "keep", dir / "link");
  ASSERT_TRUE(instance_delete(data_dir_, "p"));
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_EQ(read_file(data_ / "game-options.txt"), "fov:90");
  EXPECT_EQ(read_file(root_ / "keep" / "precious"), "p");
  EXPECT_EQ(instance_delete(data_dir_, "a/b").error(), "invalid loadout id: a/b");
}

TEST_F(InstanceFiles, ClearCacheKeepsPlayerFiles) {
  // Clearing an id with no folder succeeds and does not create it.
  EXPECT_TRUE(instance_clear_cache(data_dir_, "none"));
  EXPECT_FALSE(std::filesystem::exists(instance("none")));
  auto dir = instance("p");
  for (const char* f : {"mods/a.jar", "libraries/l/x.jar", "assets/objects/ab/abcd", "natives/x.so",
                        "versions/v/v.json", "installers/forge/i.jar", "client.jar", "options.txt", "servers.dat",
                        "logs/tarnel-launcher.log", "launcher_profiles.json", "saves/world/level.dat"}) {
    write_file(dir / f, "x");
  }
  ASSERT_TRUE(instance_clear_cache(data_dir_, "p"));
  // Downloaded content goes, while options, servers list, logs, launcher profile and saves stay;
  // clearing again then still succeeds.
  for (const char* gone : {"mods", "libraries", "assets", "natives", "versions", "installers", "client.jar"})
    EXPECT_FALSE(std::filesystem::exists(dir / gone)) << gone;
  for (const char* kept : {"options.txt", "servers.dat", "logs/tarnel-launcher.log", "launcher_profiles.json",
                           "saves/world/level.dat"})
    EXPECT_TRUE(std::filesystem::exists(dir / kept)) << kept;
  EXPECT_TRUE(instance_clear_cache(data_dir_, "p"));
}

TEST_F(InstanceFiles, ClearCacheFailureNamesTheFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root removes anything";
  auto dir = instance("p");
  write_file(dir / "libraries" / "x" / "y.jar", "y");
  write_file(dir / "assets" / "a", "a");
  // Without write permission on libraries/x its entry cannot be removed, so clearing libraries
  // fails; assets, still present afterwards, comes later in the order.
  std::filesystem::permissions(dir / "libraries" / "x", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_exec);
  auto cleared = instance_clear_cache(data_dir_, "p");
  std::filesystem::permissions(dir / "libraries" / "x", std::filesystem::perms::owner_all);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().rfind("clear " + (dir / "libraries").string() + ": ", 0), 0u) << cleared.error();
  EXPECT_TRUE(std::filesystem::exists(dir / "assets" / "a"));  // later folders stay
}

TEST_F(InstanceFiles, RevealCreatesDirectoryAndOpensIt) {
  auto bin = root_ / "bin";
  auto log = root_ / "opened.txt";
  // The fake opener writes the first argument it gets into opened.txt; the search scope pointing
  // at bin lasts only for the reveal call.
  test::write_script(bin / "xdg-open", "printf '%s' \"$1\" > '" + log.string() + "'\n");
  auto revealed = [&] {
    test::ProgramSearchScope search(bin.string());
    return reveal_instance_dir(data_dir_, "shown");
  }();
  ASSERT_TRUE(revealed) << revealed.error();
  EXPECT_TRUE(std::filesystem::is_directory(instance("shown")));
  // The opener runs on its own: wait until it has written the whole path.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until && !(std::filesystem::exists(log) && read_file(log) == instance("shown").string());)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(log), instance("shown").string());
}

}  // namespace
}  // namespace tarnel::instance

namespace tarnel::instance {
namespace {

// A delete or a clear takes the folder's lock first. A holder is named as what it is; a lock
// file that cannot be opened or locked refuses them with its cause (no folder at all is the only
// case in which nothing can hold the lock). Nothing of the folder goes meanwhile.
TEST_F(InstanceFiles, DeleteAndClearNeedTheFoldersLock) {
  // The lock file inside the instance folder; the refusals for a folder or a link in its place
  // name this path.
  const auto dir = instance("p");
  const std::string lock_file = (dir / ".tarnel-lock").string();
  struct Case {
    const char* what;
    std::function<std::optional<config::InstanceLock>()> hold;  // what stands in the way, kept meanwhile
    std::string refusal;                                         // "%s" for "remove instance <dir>" / "clear <dir>"
  };
  // Two real holders, taken as an installer and as a game, and two lock files that cannot be
  // opened: a folder, and a link to a path that is never created.
  const std::vector<Case> cases = {
      {"an installer", [&] {
         auto lock = config::InstanceLock::open(dir);
         EXPECT_TRUE(lock && lock->try_take().value_or(false));
         return std::optional<config::InstanceLock>(std::move(*lock));
       },
       dir.string() + " is in use by a loader installer"},
      {"a game", [&] {
         auto lock = config::InstanceLock::open(dir);
         EXPECT_TRUE(lock && lock->try_take_for_game().value_or(false));
         return std::optional<config::InstanceLock>(std::move(*lock));
       },
       dir.string() + " is in use by a running game"},
      {"a folder as the lock file", [&] {
         std::filesystem::create_directory(dir / ".tarnel-lock");
         return std::optional<config::InstanceLock>{};
       },
       "%s: " + lock_file + ": Is a directory (os error 21)"},
      {"a link as the lock file", [&] {
         std::filesystem::create_symlink(root_ / "elsewhere", dir / ".tarnel-lock");
         return std::optional<config::InstanceLock>{};
       },
       "%s: " + lock_file + ": Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& [what, hold, refusal] : cases) {
    // Player and cache files are rewritten each round so that a refusal which removed anything
    // would show.
    write_file(dir / "saves/world/level.dat", "the player's world");
    write_file(dir / "mods/a.jar", "a");
    auto holder = hold();
    // Both operations are tried under each case; the step text also fills the %s of the refusal.
    for (const std::string step : {"remove instance", "clear"}) {
      auto done = step == "clear" ? instance_clear_cache(data_dir_, "p") : instance_delete(data_dir_, "p");
      ASSERT_FALSE(done) << what << ", " << step;
      std::string expected = refusal;
      // For the folder case under clear this gives "clear <dir>: <dir>/.tarnel-lock: Is a
      // directory (os error 21)".
      if (auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, step + " " + dir.string());
      EXPECT_EQ(done.error(), expected) << what;
    }
    EXPECT_EQ(read_file(dir / "saves/world/level.dat"), "the player's world") << what;
    EXPECT_EQ(read_file(dir / "mods/a.jar"), "a") << what;
    // Releasing the holder and removing the lock file lets the next case start from a folder with
    // no lock.
    holder.reset();
    std::filesystem::remove(dir / ".tarnel-lock");
  }
  // With nothing in the way, the same delete now removes the folder.
  ASSERT_TRUE(instance_delete(data_dir_, "p"));
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace tarnel::instance
