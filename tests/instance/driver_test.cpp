// The instance and Java commands through the real command table, with the shared client
// pointed at a loopback server by the test-hook environment.
#include <gtest/gtest.h>

#include <fstream>

#include "instance/fetch.hpp"
#include "instance/game_options.hpp"
#include "support/archive_builder.hpp"
#include "support/connect_proxy.hpp"
#include "support/driver.hpp"
#include "support/fixture.hpp"
#include "support/https_server.hpp"

namespace tarnel {
namespace {

// A fresh home, and the shared client routed to `server`.
test::Environment environment_with(const test::ScratchFolder& home, const test::HttpsServer& server) {
  // The two test-hook variables route the shared client to the loopback server and supply its
  // certificate file, so the public host names in the URLs below are answered by that server.
  auto env = test::environment_for_home(home.path());
  env["TARNEL_TEST_CONNECT_TO"] = server.connect_to_env();
  env["TARNEL_TEST_CA_FILE"] = server.ca_file();
  return env;
}

TEST(InstanceThroughDriver, FetchListSeedAndDelete) {
  test::HttpsServer server;
  server.serve_bytes("/lib.jar", "library bytes");
  test::ScratchFolder home;
  auto env = environment_with(home, server);
  test::Driver driver(env);

  // The digest and sizeBytes of 13 match the served body "library bytes".
  Json artifact = {{"kind", "library"}, {"path", "libraries/lib.jar"}, {"url", "https://libraries.minecraft.net/lib.jar"},
                   {"sha1", sha1_hex("library bytes")}, {"sizeBytes", 13}};
  Json fetched = driver.call("instance_fetch", {{"loadoutId", "p"}, {"artifact", artifact}});
  ASSERT_EQ(fetched["ok"], true) << fetched.dump();
  Json listed = driver.call("instance_list", {{"loadoutId", "p"}});
  // The listing reports each fetched file by its instance-relative path and size.
  EXPECT_EQ(dump_compact(listed["value"]), R"([{"path":"libraries/lib.jar","sizeBytes":13}])");
  Json dir = driver.call("instance_dir", {{"loadoutId", "p"}});
  EXPECT_EQ(dir["value"], (home.path() / ".local/share/io.tarnel-mc.TarnelLauncher/instances/p").string());
  EXPECT_EQ(driver.call("server_list_seed", {{"loadoutId", "p"}, {"name", "A"}, {"address", "x:1"}})["ok"], true);
  EXPECT_EQ(driver.call("game_options_sync", {{"loadoutId", "p"}})["ok"], true);
  EXPECT_EQ(driver.call("instance_delete", {{"loadoutId", "p"}})["value"], nullptr);
  // A path that climbs out of the instance is refused with the path-joining message.
  EXPECT_EQ(driver.call("instance_remove", {{"loadoutId", "p"}, {"path", "../x"}})["error"], "unsafe path: ../x");
  // The array form gives kind, path and URL. A plain http URL is refused before any request is
  // made.
  Json refused = driver.call("instance_fetch",
                             {{"loadoutId", "p"}, {"artifact", Json::array({"mod", "m.jar", "http://127.0.0.1/m"})}});
  EXPECT_EQ(refused["error"], "refusing non-https download: http://127.0.0.1/m");
  // The major version fits in 32 bits but names no runtime, so the call must fail without ending
  // the driver.
  Json java = driver.call("java_ensure", {{"major", 4000000000u}, {"preferBundled", false}});
  EXPECT_EQ(java["ok"], false);
  // finish() must give 0 even though several calls above failed.
  EXPECT_EQ(driver.finish(), 0);
}

// A write killed halfway leaves its hidden temporary behind; the next write of that document
// (or into that instance) removes such leftovers, and nothing else.
TEST(InstanceThroughDriver, TemporariesOfAKilledWriteGoWithTheNextWriteThere) {
  test::HttpsServer server;
  server.serve_bytes("/lib.jar", "library bytes");
  test::ScratchFolder home;
  auto data = home.path() / ".local/share/io.tarnel-mc.TarnelLauncher";
  auto libraries = data / "instances" / "p" / "libraries";
  std::filesystem::create_directories(libraries);
  auto plant = [](const std::filesystem::path& file) { std::ofstream(file) << "left by a killed write"; };
  // Leftovers are hidden, start with the document's name and end in a 12-hex-digit part and
  // ".tmp". They are planted only in the data folder.
  const std::vector<std::string> leftovers = {".settings.json.0a1b2c3d4e5f.tmp", ".library.json.ffffffffffff.tmp"};
  // Spools are hidden download parts ending in "-" and 12 hex digits, inside the instance's
  // libraries.
  const std::vector<std::string> spools = {".lib.jar.part-0123456789ab", ".other.jar.part-a1a1a1a1a1a1"};
  // Each kept name misses the pattern in one way: no random part, a non-hex part, not hidden, or
  // only 11 hex digits. Planting them in both folders shows the cleanup matches the exact pattern.
  const std::vector<std::string> kept = {".settings.json.tmp", ".notes.part-xyz", "settings.json.0a1b2c3d4e5f.tmp",
                                         ".keep.0a1b2c3d4e5.tmp"};
  for (const auto& name : leftovers) plant(data / name);
  for (const auto& name : kept) plant(data / name), plant(libraries / name);
  for (const auto& name : spools) plant(libraries / name);

  auto env = environment_with(home, server);
  test::Driver driver(env);
  // The settings and library writes clean the data folder. The fetch further down cleans the
  // libraries folder it writes into.
  EXPECT_EQ(driver.call("settings_write", {{"settings", {{"a", 1}}}})["ok"], true);
  EXPECT_EQ(driver.call("library_write", {{"library", Json::array()}})["ok"], true);
  Json artifact = {{"kind", "library"}, {"path", "libraries/lib.jar"}, {"url", "https://libraries.minecraft.net/lib.jar"}};
  EXPECT_EQ(driver.call("instance_fetch", {{"loadoutId", "p"}, {"artifact", artifact}})["ok"], true);
  EXPECT_EQ(driver.finish(), 0);

  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(data / name)) << name;
  for (const auto& name : spools) EXPECT_FALSE(std::filesystem::exists(libraries / name)) << name;
  for (const auto& name : kept) {
    EXPECT_TRUE(std::filesystem::exists(data / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(libraries / name)) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(libraries / "lib.jar"));
}

// An older launcher put a natives jar in place before unpacking it, so a kill left the jar whole
// beside half its natives. Such a jar is not listed; the launch fetches it again, which unpacks it
// whole, and from then on it is listed.
TEST(InstanceThroughDriver, ANativesJarLeftHalfUnpackedIsFetchedAgainAndRepaired) {
  std::vector<test::ArchiveItem> items;
  // Four natives of 1000 to 1003 bytes, so a truncated copy never equals the full one.
  for (int i = 0; i < 4; ++i) items.push_back({"linux/x64/lib" + std::to_string(i) + ".so", std::string(1000 + i, 'n')});
  const std::string jar = test::build_zip(items);
  test::HttpsServer server;
  server.serve_bytes("/natives.jar", jar);
  test::ScratchFolder home;
  auto instance = home.path() / ".local/share/io.tarnel-mc.TarnelLauncher/instances/p";
  const std::string path = "libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar";
  // Starting state: the jar is whole, lib0 is whole, lib1 is cut to 300 bytes, and lib2 and lib3
  // are missing.
  test::write_file(instance / path, jar);
  test::write_file(instance / "natives/linux/x64/lib0.so", items[0].data);
  test::write_file(instance / "natives/linux/x64/lib1.so", items[1].data.substr(0, 300));

  auto env = environment_with(home, server);
  test::Driver driver(env);
  Json listed = driver.call("instance_list", {{"loadoutId", "p"}});
  // The half-unpacked jar must not be listed.
  EXPECT_EQ(dump_compact(listed["value"]).find("natives-linux.jar"), std::string::npos) << listed.dump();
  Json artifact = {{"kind", "natives"}, {"path", path}, {"url", "https://libraries.minecraft.net/natives.jar"},
                   {"sha1", sha1_hex(jar)}, {"sizeBytes", jar.size()}};
  EXPECT_EQ(driver.call("instance_fetch", {{"loadoutId", "p"}, {"artifact", artifact}})["ok"], true);
  listed = driver.call("instance_list", {{"loadoutId", "p"}});
  EXPECT_NE(dump_compact(listed["value"]).find(R"({"path":")" + path + R"(","sizeBytes":)" + std::to_string(jar.size()) + "}"),
            std::string::npos) << listed.dump();
  EXPECT_EQ(driver.finish(), 0);
  // Every native, the truncated lib1 included, must now hold its full contents.
  for (const auto& item : items) EXPECT_EQ(test::read_file(instance / "natives" / item.name), item.data) << item.name;
}

// A download names its size: a body that grows past it ends there, and nothing is left.
TEST(InstanceThroughDriver, ABodyLongerThanItsKnownSizeFailsAtOnce) {
  test::HttpsServer server;
  // The chunked body has no length header and never ends: each call writes another 64 KiB block
  // for as long as the write succeeds.
  server.on_get("/endless.jar", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/java-archive", [](size_t, httplib::DataSink& sink) {
      static const std::string block(64 * 1024, 'j');
      return sink.write(block.data(), block.size());
    });
  });
  test::ScratchFolder home;
  auto env = environment_with(home, server);
  test::Driver driver(env);
  // 100000 bytes falls inside the second 64 KiB block (65536 to 131072), so the limit is crossed
  // there.
  Json artifact = {{"kind", "mod"}, {"path", "mods/endless.jar"}, {"url", "https://cdn.modrinth.com/endless.jar"},
                   {"sizeBytes", 100000}};
  Json answer = driver.call("instance_fetch", {{"loadoutId", "p"}, {"artifact", artifact}});
  EXPECT_EQ(answer["error"], "read https://cdn.modrinth.com/endless.jar: body longer than its known size of 100000 bytes");
  EXPECT_EQ(driver.finish(), 0);
  auto mods = home.path() / ".local/share/io.tarnel-mc.TarnelLauncher/instances/p/mods";
  // No partial file may remain, whether or not the mods folder was created.
  EXPECT_TRUE(!std::filesystem::exists(mods) || std::filesystem::is_empty(mods));
}

// A player behind a proxy on loopback, no routes of the test hooks: downloads that redirect
// between public hosts land with their digest checked; one redirected to this machine is
// refused before it is asked, and the proxy never hears of it.
TEST(InstanceThroughDriver, DownloadsThroughAProxyFollowRedirectsBetweenPublicHosts) {
  test::HttpsServer server;
  auto port = std::to_string(server.port());
  server.serve_bytes("/lib.jar", "library bytes");
  server.serve_redirect("/302.jar", "https://piston-data.mojang.com/lib.jar", 302);
  // 307.jar takes two hops (to 308.jar on another public host, then to lib.jar), while 302.jar
  // takes one.
  server.serve_redirect("/307.jar", "https://cdn.modrinth.com/308.jar", 307);
  server.serve_redirect("/308.jar", "https://piston-data.mojang.com/lib.jar", 308);
  server.serve_redirect("/private.jar", "https://127.0.0.1:" + port + "/lib.jar", 302);
  // This redirect uses an IPv4-mapped IPv6 literal, so the private-address check must see through
  // that form too.
  server.serve_redirect("/mapped.jar", "https://[::ffff:7f00:1]:" + port + "/lib.jar", 301);
  // The proxy maps only the three public host names to the server and tunnels nothing else.
  test::ConnectProxy proxy({{"libraries.minecraft.net", server.port()},
                            {"piston-data.mojang.com", server.port()},
                            {"cdn.modrinth.com", server.port()}});
  test::ScratchFolder home;
  // No connect-to hook is set here, so the server can be reached only through the proxy.
  auto env = test::environment_for_home(home.path());
  env["https_proxy"] = proxy.url();
  env["TARNEL_TEST_CA_FILE"] = server.ca_file();
  test::Driver driver(env);
  auto instance = home.path() / ".local/share/io.tarnel-mc.TarnelLauncher/instances/p";
  for (auto name : {"lib.jar", "302.jar", "307.jar"}) {
    Json artifact = {{"kind", "library"}, {"path", std::string("libraries/") + name},
                     {"url", std::string("https://libraries.minecraft.net/") + name}, {"sha1", sha1_hex("library bytes")}};
    Json fetched = driver.call("instance_fetch", {{"loadoutId", "p"}, {"artifact", artifact}});
    EXPECT_EQ(fetched["ok"], true) << name << ": " << fetched.dump();
    EXPECT_EQ(test::read_file_if_there(instance / "libraries" / name), "library bytes") << name;
  }
  for (auto name : {"private.jar", "mapped.jar"}) {
    Json artifact = {{"kind", "library"}, {"path", std::string("libraries/") + name},
                     {"url", std::string("https://libraries.minecraft.net/") + name}};
    Json refused = driver.call("instance_fetch", {{"loadoutId", "p"}, {"artifact", artifact}});
    EXPECT_EQ(refused["error"].get<std::string>().rfind(std::string("download https://libraries.minecraft.net/") + name +
                                                            ": redirect to a private address refused: https://",
                                                        0),
              0u)
        << refused.dump();
  }
  EXPECT_EQ(driver.finish(), 0);
  // Each of the three successful fetches ends at /lib.jar once. A refused redirect that had been
  // followed would raise this count.
  EXPECT_EQ(server.request_count("/lib.jar"), 3u);  // the refused redirects asked nothing
  ASSERT_FALSE(proxy.tunnels().empty());
  // Every tunnel names a public host on port 443, never the loopback address a refused redirect
  // pointed at.
  for (const auto& tunnel : proxy.tunnels())
    EXPECT_TRUE(tunnel == "libraries.minecraft.net:443" || tunnel == "piston-data.mojang.com:443" ||
                tunnel == "cdn.modrinth.com:443")
        << tunnel;
}

// A server that takes the request and then says nothing, or stops in the middle of a body,
// ends the download and the Java listing with an error (the test hook's short limit here; 60 s
// in the product).
TEST(InstanceThroughDriver, SilentServersEndDownloadsAndTheJavaListingWithAnError) {
  test::HttpsServer server;
  server.serve_silence("/silent.jar");
  server.serve_stalled_body("/stalled.jar", std::string(50000, 's'), 2000);
  server.serve_silence("/v3/assets/latest/17/hotspot");
  test::ScratchFolder home;
  auto env = environment_with(home, server);
  // The stall limit is shortened to one second so each silent server fails quickly.
  env["TARNEL_TEST_STALL_SECONDS"] = "1";
  test::Driver driver(env);
  Json silent = driver.call("instance_fetch", {{"loadoutId", "p"},
                                               {"artifact", Json::array({"library", "libraries/silent.jar",
                                                                         "https://libraries.minecraft.net/silent.jar"})}});
  // Silence before any response is reported under "download", while a body that stops partway is
  // reported under "read".
  EXPECT_EQ(silent["error"], "download https://libraries.minecraft.net/silent.jar: no data received for 1 s");
  Json stalled = driver.call("instance_fetch", {{"loadoutId", "p"},
                                                {"artifact", Json::array({"library", "libraries/stalled.jar",
                                                                          "https://libraries.minecraft.net/stalled.jar"})}});
  EXPECT_EQ(stalled["error"], "read https://libraries.minecraft.net/stalled.jar: no data received for 1 s");
  Json java = driver.call("java_ensure", {{"major", 17}, {"preferBundled", true}});
  // The Java listing request to Adoptium obeys the same one-second limit.
  EXPECT_EQ(java["error"], "query Adoptium: no data received for 1 s");
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace tarnel
