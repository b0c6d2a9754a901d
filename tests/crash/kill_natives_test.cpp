// The back end killed (SIGKILL) while it puts a natives jar in place: during the unpacking, while
// the unpacked files move into natives/, or just after. Afterwards the instance lists the jar only
// when its natives are whole, and the launch's next Play (the listing, then a fetch of what is not
// listed at its size) leaves complete natives. A killed download's hidden spool is never listed
// and goes with the next write into the instance.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "kill_support.hpp"
#include "support/archive_builder.hpp"
#include "support/driver.hpp"
#include "support/fixture.hpp"
#include "support/https_server.hpp"

namespace tarnel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A natives jar as LWJGL 3 ships them: libraries under linux/x64/, a manifest that is not unpacked.
struct NativesJar {
  std::map<std::string, std::string> files;  // by their path in natives/
  std::string bytes;
};

NativesJar make_natives_jar(int count, std::size_t size) {
  NativesJar jar;
  std::vector<ArchiveItem> items{{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}};
  for (int i = 0; i < count; ++i) {
    std::string name = "linux/x64/org/lwjgl/liblwjgl" + std::to_string(i) + ".so";
    std::string line = "native " + std::to_string(i) + " " + random_text(40) + "\n", data;
    while (data.size() < size) data += line;
    data.resize(size);
    items.push_back({name, data});
    jar.files[name] = std::move(data);
  }
  jar.bytes = build_zip(items);
  return jar;
}

// The listing as path -> size.
std::map<std::string, std::uint64_t> listing(Driver& driver, const std::string& loadout) {
  Json answer = driver.call("instance_list", {{"loadoutId", loadout}});
  std::map<std::string, std::uint64_t> files;
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  if (answer["ok"] != true) return files;
  for (const auto& entry : answer["value"]) files[entry["path"].get<std::string>()] = entry["sizeBytes"].get<std::uint64_t>();
  return files;
}

// The launch's install step: every planned file not listed at its size is fetched. Answers how
// many were fetched.
int play(Driver& driver, const std::string& loadout, const std::vector<Json>& plan) {
  auto listed = listing(driver, loadout);
  int fetched = 0;
  for (const auto& artifact : plan) {
    auto at = listed.find(artifact["path"].get<std::string>());
    if (at != listed.end() && at->second == artifact["sizeBytes"].get<std::uint64_t>()) continue;
    Json answer = driver.call("instance_fetch", {{"loadoutId", loadout}, {"artifact", artifact}});
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    ++fetched;
  }
  return fetched;
}

// The files of natives/ that are missing or differ from the jar's.
std::vector<std::string> unlike_the_jar(const fs::path& natives, const NativesJar& jar) {
  std::vector<std::string> wrong;
  for (const auto& [name, data] : jar.files) {
    std::error_code error;
    auto size = fs::file_size(natives / name, error);
    if (error || size != data.size() || read_file_if_there(natives / name) != data) wrong.push_back(name);
  }
  return wrong;
}

// Regular files anywhere under `root`, links not followed; files that vanish meanwhile are skipped.
std::size_t files_under(const fs::path& root, bool skip_libraries) {
  std::size_t count = 0;
  std::error_code error;
  fs::recursive_directory_iterator it(root, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (skip_libraries && it.depth() == 0 && it->path().filename() == "libraries") {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code probe;
    count += it->symlink_status(probe).type() == fs::file_type::regular;
  }
  return count;
}

// Hidden leftovers of a write: download spools and unpacking folders.
std::vector<std::string> leftovers_under(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    auto name = it->path().filename().string();
    if (name.starts_with(".") && name.find(".part-") != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

TEST(KillTest, NativesAreWholeOrFetchedAgainAfterAKillDuringTheirUnpacking) {
  HttpsServer server;
  const auto jar = make_natives_jar(20, 5 * 1024 * 1024);
  server.serve_bytes("/natives.jar", jar.bytes);
  ScratchFolder home;
  auto environment = environment_for_home(home.path());
  environment["TARNEL_TEST_CONNECT_TO"] = server.connect_to_env();
  environment["TARNEL_TEST_CA_FILE"] = server.ca_file();
  const std::string loadout = "natives";
  const auto instance = home.path() / kDataFolder / "instances" / loadout;
  const std::string jar_path = "libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar";
  const std::vector<Json> plan{{{"kind", "natives"},
                                {"path", jar_path},
                                {"url", "https://libraries.minecraft.net/natives.jar"},
                                {"sha1", sha1_hex(jar.bytes)},
                                {"sizeBytes", jar.bytes.size()}}};
  Json fetch_call{{"cmd", "instance_fetch"}, {"args", {{"loadoutId", loadout}, {"artifact", plan[0]}}}, {"id", 1}};

  Figures figures;
  int listed_whole = 0, fetched_again = 0, mid_unpacking = 0;
  for (int kill = 0; kill < 8; ++kill) {
    // Odd rounds fetch over natives that are already whole, even ones into a fresh instance.
    if (kill % 2 == 0) fs::remove_all(instance);
    // Most kills land among the unpacked files (after the first k of them are there, some file
    // of the jar being written); one in four, into a fresh instance, as soon as natives/ appears.
    const std::size_t already = kill % 2 == 0 ? 0 : files_under(instance, true);
    const auto k = std::uniform_int_distribution<std::size_t>(1, jar.files.size())(random_source());
    const bool at_natives = kill % 4 == 2;
    auto moment = [&] {
      if (at_natives) return fs::exists(instance / "natives");
      return files_under(instance, true) >= already + k;
    };
    auto output = run_driver_and_kill_when(environment, {fetch_call}, moment, 1);
    ++figures.kills;
    figures.after_first_write += !answered_ids(output).empty();
    for (const auto& left : leftovers_under(instance)) mid_unpacking += left.find("/.natives.part-") != std::string::npos;

    {
      Driver driver(environment);
      auto listed = listing(driver, loadout);
      for (const auto& [path, size] : listed)
        EXPECT_FALSE(fs::path(path).filename().string().starts_with(".")) << "a hidden file is listed: " << path;
      ++figures.checked;
      auto at = listed.find(jar_path);
      if (at != listed.end() && at->second == jar.bytes.size()) {
        ++listed_whole;
        auto wrong = unlike_the_jar(instance / "natives", jar);
        if (!wrong.empty()) {
          ++figures.mixed;
          ADD_FAILURE() << "kill " << kill << ": the jar is listed whole, but " << wrong.size()
                        << " of its natives are missing or cut, the first " << wrong.front();
        }
      }
      int fetched = play(driver, loadout, plan);
      fetched_again += fetched;
      EXPECT_EQ(driver.finish(), 0);
      auto wrong = unlike_the_jar(instance / "natives", jar);
      if (!wrong.empty()) {
        ++figures.lost;
        ADD_FAILURE() << "kill " << kill << ": after Play " << wrong.size() << " natives are missing or cut, the first "
                      << wrong.front();
      }
      if (fetched > 0) {
        EXPECT_EQ(leftovers_under(instance), std::vector<std::string>{}) << "kill " << kill;
      }
    }
  }
  report("natives", figures);
  std::printf("kill test natives: %d kills left an unpacking folder; the jar listed whole after %d, fetched again after %d\n",
              mid_unpacking, listed_whole, fetched_again);
  EXPECT_EQ(figures.lost + figures.mixed, 0);
}

TEST(KillTest, ASpoolOfAKilledDownloadIsNeverListedAndGoesWithTheNextWrite) {
  HttpsServer server;
  const std::string body = random_text(4 * 1024 * 1024);
  server.serve_slow("/slow.jar", body, 64 * 1024, 5ms);
  server.serve_bytes("/other.jar", "other");
  ScratchFolder home;
  auto environment = environment_for_home(home.path());
  environment["TARNEL_TEST_CONNECT_TO"] = server.connect_to_env();
  environment["TARNEL_TEST_CA_FILE"] = server.ca_file();
  const auto instance = home.path() / kDataFolder / "instances" / "spool";
  Json slow{{"kind", "mod"}, {"path", "mods/slow.jar"}, {"url", "https://cdn.modrinth.com/slow.jar"}};
  auto spooling = [&] {
    for (const auto& spool : leftovers_under(instance / "mods")) {
      std::error_code error;
      if (fs::file_size(spool, error) > 0 && !error) return true;
    }
    return false;
  };
  Json other{{"kind", "library"}, {"path", "libraries/other.jar"}, {"url", "https://libraries.minecraft.net/other.jar"}};
  Json fetch_other{{"loadoutId", "spool"}, {"artifact", other}};
  // Each round: a launcher process that has already written into the instance (and swept it),
  // then a download killed beside it; or a fresh process after the kill.
  for (bool written_before : {true, false}) {
    std::optional<Driver> driver;
    if (written_before) {
      driver.emplace(environment);
      ASSERT_EQ(driver->call("instance_fetch", fetch_other)["ok"], true);
    }
    run_driver_and_kill_when(environment, {{{"cmd", "instance_fetch"}, {"args", {{"loadoutId", "spool"}, {"artifact", slow}}}, {"id", 1}}},
                             spooling, 1);
    auto spools = leftovers_under(instance / "mods");
    ASSERT_EQ(spools.size(), 1u) << "the kill came after the download";
    ASSERT_FALSE(fs::exists(instance / "mods" / "slow.jar"));
    if (!driver) driver.emplace(environment);
    // Not in the listing, twice (the listing itself removes nothing).
    const std::map<std::string, std::uint64_t> listed = written_before ? std::map<std::string, std::uint64_t>{{"libraries/other.jar", 5}}
                                                                       : std::map<std::string, std::uint64_t>{};
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(listing(*driver, "spool"), listed);
      EXPECT_EQ(leftovers_under(instance / "mods"), spools);
    }
    // The next write into the instance, elsewhere than mods/, sweeps it.
    EXPECT_EQ(driver->call("instance_fetch", fetch_other)["ok"], true);
    EXPECT_EQ(leftovers_under(instance), std::vector<std::string>{}) << (written_before ? "after an earlier write" : "");
    EXPECT_EQ(listing(*driver, "spool"), (std::map<std::string, std::uint64_t>{{"libraries/other.jar", 5}}));
    EXPECT_EQ(driver->finish(), 0);
    fs::remove_all(instance);
  }
}

}  // namespace
}  // namespace tarnel::test
