// Inputs the commands must refuse, through the real command table run by the test driver:
// relative paths that name a folder instead of a file, and inputs far too long to echo whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/digest.hpp"
#include "support/driver.hpp"
#include "support/fixture.hpp"
#include "support/https_server.hpp"

namespace tarnel {
namespace {

namespace fs = std::filesystem;

const std::string kEllipsis = "\xE2\x80\xA6";

fs::path instance_of(const test::ScratchFolder& home, const std::string& id) {
  return home.path() / ".local/share/io.tarnel-mc.TarnelLauncher/instances" / id;
}

// "mods/." and "mods//" named the folder itself: the download was stored as a plain file named
// "mods", and a removal went for the folder.
TEST(DriverInputs, DotAndEmptySegmentsAreUnsafeForFetchAndRemove) {
  test::HttpsServer server;
  server.serve_bytes("/m.jar", "mod bytes");
  test::ScratchFolder home;
  auto env = test::environment_for_home(home.path());
  env["TARNEL_TEST_CONNECT_TO"] = server.connect_to_env();
  env["TARNEL_TEST_CA_FILE"] = server.ca_file();
  test::Driver driver(env);
  const auto mods = instance_of(home, "p") / "mods";

  const std::vector<std::string> unsafe = {"mods/.", "mods//", "mods/", "mods\\", "mods/./m.jar", "mods//m.jar",
                                           "mods\\.\\m.jar"};
  for (const auto& path : unsafe) {
    Json artifact = {{"kind", "mod"}, {"path", path}, {"url", "https://cdn.modrinth.com/m.jar"},
                     {"sha1", sha1_hex("mod bytes")}};
    Json answer = driver.call("instance_fetch", {{"loadoutId", "p"}, {"artifact", artifact}});
    EXPECT_EQ(answer["error"], "unsafe path: " + path) << path;
    EXPECT_FALSE(fs::is_regular_file(mods)) << path;
  }

  test::write_file(mods / "keep.jar", "kept");
  for (const auto& path : unsafe) {
    Json answer = driver.call("instance_remove", {{"loadoutId", "p"}, {"path", path}});
    EXPECT_EQ(answer["error"], "unsafe path: " + path) << path;
  }
  EXPECT_EQ(test::read_file(mods / "keep.jar"), "kept");
  EXPECT_EQ(driver.call("instance_remove", {{"loadoutId", "p"}, {"path", "mods/keep.jar"}})["value"], nullptr);
  EXPECT_FALSE(fs::exists(mods / "keep.jar"));
  EXPECT_EQ(driver.finish(), 0);
}

// An input echoed by an error message shows its first 200 characters and "…", whatever its
// length: a 100 MB id used to come back whole.
TEST(DriverInputs, EchoedInputsAreCutAt200Characters) {
  test::ScratchFolder home;
  test::Driver driver(test::environment_for_home(home.path()));
  const std::string long_text = std::string(1 << 20, 'x');
  const std::string shown = std::string(200, 'x') + kEllipsis;
  const std::string url = "http://" + long_text;
  const std::string shown_url = "http://" + std::string(193, 'x') + kEllipsis;
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"instance_dir", {{"loadoutId", long_text}}, "invalid loadout id: " + shown},
      {"instance_list", {{"loadoutId", "a b" + long_text}}, "invalid loadout id: a b" + std::string(197, 'x') + kEllipsis},
      {"instance_remove", {{"loadoutId", "p"}, {"path", "/" + long_text}},
       "unsafe path: /" + std::string(199, 'x') + kEllipsis},
      {"instance_fetch", {{"loadoutId", "p"}, {"artifact", Json::array({"mod", "mods/m.jar", url})}},
       "refusing non-https download: " + shown_url},
      {"launch_kill", {{"id", long_text}},
       "invalid args `id` for command `launch_kill`: invalid type: string \"" + shown + "\", expected u64"},
      {long_text, Json::object(), "Command " + shown + " not found"},
  };
  for (const auto& c : cases) {
    Json answer = driver.call(c.command, c.args);
    EXPECT_EQ(answer["ok"], false) << c.error;
    EXPECT_EQ(answer["error"], c.error);
  }
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace tarnel
