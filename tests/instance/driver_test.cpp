// The instance and Java commands through the real command table, with the shared client
// pointed at a loopback server by the test-hook environment.
#include <gtest/gtest.h>

#include "instance/fetch.hpp"
#include "instance/game_options.hpp"
#include "support/driver.hpp"
#include "support/https_server.hpp"

namespace tarnel {
namespace {

TEST(InstanceThroughDriver, FetchListSeedAndDelete) {
  test::HttpsServer server;
  server.serve_bytes("/lib.jar", "library bytes");
  test::ScratchFolder home;
  auto env = test::environment_for_home(home.path());
  env["TARNEL_TEST_CONNECT_TO"] = server.connect_to_env();
  env["TARNEL_TEST_CA_FILE"] = server.ca_file();
  test::Driver driver(env);

  Json artifact = {{"kind", "library"}, {"path", "libraries/lib.jar"}, {"url", "https://libraries.minecraft.net/lib.jar"},
                   {"sha1", sha1_hex("library bytes")}, {"sizeBytes", 13}};
  Json fetched = driver.call("instance_fetch", {{"loadoutId", "p"}, {"artifact", artifact}});
  ASSERT_EQ(fetched["ok"], true) << fetched.dump();
  Json listed = driver.call("instance_list", {{"loadoutId", "p"}});
  EXPECT_EQ(dump_compact(listed["value"]), R"([{"path":"libraries/lib.jar","sizeBytes":13}])");
  Json dir = driver.call("instance_dir", {{"loadoutId", "p"}});
  EXPECT_EQ(dir["value"], (home.path() / ".local/share/io.tarnel-mc.TarnelLauncher/instances/p").string());
  EXPECT_EQ(driver.call("server_list_seed", {{"loadoutId", "p"}, {"name", "A"}, {"address", "x:1"}})["ok"], true);
  EXPECT_EQ(driver.call("game_options_sync", {{"loadoutId", "p"}})["ok"], true);
  EXPECT_EQ(driver.call("instance_delete", {{"loadoutId", "p"}})["value"], nullptr);
  EXPECT_EQ(driver.call("instance_remove", {{"loadoutId", "p"}, {"path", "../x"}})["error"], "unsafe path: ../x");
  Json refused = driver.call("instance_fetch",
                             {{"loadoutId", "p"}, {"artifact", Json::array({"mod", "m.jar", "http://127.0.0.1/m"})}});
  EXPECT_EQ(refused["error"], "refusing non-https download: http://127.0.0.1/m");
  Json java = driver.call("java_ensure", {{"major", 4000000000u}, {"preferBundled", false}});
  EXPECT_EQ(java["ok"], false);
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace tarnel
