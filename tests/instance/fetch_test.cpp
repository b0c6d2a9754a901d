/*
 * Tests fetch_artifact, extract_natives and the instance_fetch command against a local HTTPS test
 * server, with a fresh data directory from InstanceTest for each test. The Fetch fixture makes a
 * client from server_ in SetUp. Its fetch helper packs its arguments into an ArtifactDto for the
 * "pack" loadout, and url() builds https addresses on a fixed host that this client answers from
 * server_. FetchCalls drives the registered command on its lane, as the dispatcher does, and
 * counts answers under a mutex so the burst tests can wait for all of them.
 */
#include "instance/fetch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <stdlib.h>
#include <sys/stat.h>

#include "core/runtime.hpp"

#include "instance/commands.hpp"
#include "instance_fixture.hpp"
#include "support/archive_builder.hpp"
#include "support/https_server.hpp"

namespace tarnel::instance {
namespace {

using test::read_file;
using test::write_file;

using test::ArchiveItem;

class Fetch : public test::InstanceTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first, and the client is then made from this test's server_, so the
    // handlers each test installs on server_ are the ones that answer.
    InstanceTest::SetUp();
    client_ = test::make_test_client(server_);
  }
  // With sha1 left as std::nullopt, no digest is checked: DigestRule's "unchecked.bin" succeeds.
  // An empty string still counts as a digest that was given. The file lands at instance(id)/path.
  Result<void> fetch(const std::string& path, const std::string& url, std::optional<std::string> sha1 = std::nullopt,
                     const std::string& kind = "library", const std::string& id = "pack") {
    return fetch_artifact(*client_, data_dir_, id, ArtifactDto{kind, path, url, std::move(sha1)});
  }
  std::string url(const std::string& path) const { return "https://libraries.minecraft.net" + path; }

  test::HttpsServer server_;
  std::unique_ptr<http::Client> client_;
};

TEST_F(Fetch, GoodFileLandsWithItsBytes) {
  std::string bytes = "jar bytes\0with nul", bytes_copy = bytes;
  server_.serve_bytes("/a/b.jar", bytes);
  // Succeeds only when the served bytes match their own SHA-1, and the file then sits under the
  // nested folders the path names.
  ASSERT_TRUE(fetch("libraries/a/b.jar", url("/a/b.jar"), sha1_hex(bytes)));
  EXPECT_EQ(read_file(instance("pack") / "libraries" / "a" / "b.jar"), bytes_copy);
}

TEST_F(Fetch, DigestRule) {
  std::string bytes = "payload";
  std::string digest = sha1_hex(bytes);
  std::string upper = digest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  server_.serve_bytes("/p", bytes);
  // Upper-case hex is accepted, so the digest comparison ignores case.
  EXPECT_TRUE(fetch("upper.bin", url("/p"), upper));
  EXPECT_TRUE(fetch("unchecked.bin", url("/p")));
  // The values are 39 characters, 41 characters, empty, and 40 zeros. Each is rejected with the
  // same message, which names the artifact's path and not the URL.
  for (std::string bad : {digest.substr(0, 39), digest + "0", std::string(""), std::string(40, '0')}) {
    auto result = fetch("bad.bin", url("/p"), bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error(), "sha1 mismatch for bad.bin");
  }
  // None of the four failures leaves a file behind.
  EXPECT_FALSE(std::filesystem::exists(instance("pack") / "bad.bin"));
}

// Calls of instance_fetch as the dispatcher makes them: each on the command's lane, answered
// from there; wait_all() returns once every call has been answered.
class FetchCalls {
 public:
  // Registers the instance commands into this object's own table, so each FetchCalls looks up its
  // own instance_fetch spec.
  FetchCalls(http::Client& client, const config::DataDir& data) { register_instance_commands(table_, client, data); }

  // An ASSERT failure here returns from call() before the spawn, so called_ is not bumped for a
  // lookup that failed.
  void call(const std::string& path, const std::string& url, const std::string& sha1) {
    const CommandSpec* spec = table_.find("instance_fetch");
    ASSERT_NE(spec, nullptr);
    ASSERT_NE(spec->lane, nullptr);
    // Builds the object form of the artifact record, with kind "asset", as the command receives it
    // from a page.
    CallPayload payload{Json{{"loadoutId", "pack"}, {"artifact", Json{{"kind", "asset"}, {"path", path}, {"url", url}, {"sha1", sha1}}}}};
    spec->lane->spawn([this, spec, payload = std::move(payload)]() mutable {
      // A result with a value counts as answered and succeeded; an error still counts as answered
      // and also bumps failed_.
      bool ok = run_guarded(*spec, "instance_fetch", std::move(payload)).has_value();
      std::lock_guard lock(mutex_);
      ++answered_;
      failed_ += ok ? 0 : 1;
      // Wakes wait_all so it can re-check answered_ against called_.
      changed_.notify_all();
    });
    ++called_;
  }
  // False when some call was not answered in time.
  bool wait_all() {
    std::unique_lock lock(mutex_);
    // Meant to be called after every call() has been made, so called_ no longer moves. It returns
    // the predicate, which is false on the 120 s timeout.
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return answered_ == called_; });
  }
  int failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  CommandTable table_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // called_ is written only by the test thread in call(); answered_ and failed_ are written by the
  // lane tasks under mutex_.
  int called_ = 0, answered_ = 0, failed_ = 0;
};

// A burst far beyond the bound: never more than kMaxTransfers requests at the server at once,
// several side by side, served in the order of the calls (when call n reaches the server, all
// but at most kMaxTransfers - 1 of the calls before it are done), and every file lands.
TEST_F(Fetch, BurstRunsAtMostTheBoundOfTransfersAtOnceInCallOrder) {
  // The burst is 500 calls, well above kMaxTransfers, so most calls have to queue.
  constexpr int kBurst = 500;
  std::mutex mutex;
  int at_server = 0, most = 0, ended = 0;
  std::vector<int> ended_before(kBurst, -1);  // by call: requests ended when its own arrived
  // The handler runs on the server's threads. at_server counts requests in flight, most keeps the
  // highest count seen, and ended counts finished requests.
  server_.on_any_get([&](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(mutex);
      most = std::max(most, ++at_server);
      // The call index is the path's last segment: "/objects/37" gives index 37, and slot 37 gets
      // the number of requests that had ended when it arrived.
      ended_before.at(std::stoul(request.path.substr(request.path.rfind('/') + 1))) = ended;
    }
    // The 2 ms sleep keeps requests in flight long enough to overlap, so `most` can show
    // concurrency.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      std::lock_guard lock(mutex);
      --at_server;
      ++ended;
    }
    // The body is the request path, which is why each call passes sha1_hex(path) as its digest.
    response.set_content(request.path, "application/octet-stream");
  });
  FetchCalls calls(*client_, data_dir_);
  for (int i = 0; i < kBurst; ++i) {
    std::string path = "/objects/" + std::to_string(i);
    calls.call("objects/" + std::to_string(i), url(path), sha1_hex(path));
  }
  ASSERT_TRUE(calls.wait_all());
  EXPECT_EQ(calls.failed(), 0);
  EXPECT_LE(most, static_cast<int>(kMaxTransfers));
  EXPECT_GT(most, 1) << "the downloads ran one after another";
  for (int i = 0; i < kBurst; ++i)
    ASSERT_GE(ended_before[i], i - static_cast<int>(kMaxTransfers) + 1) << "call " << i << " was served out of turn";
  // Spot-checks that the last call's file landed with its path as content.
  EXPECT_EQ(read_file(instance("pack") / "objects" / "499"), "/objects/499");
}

// Calls waiting for a transfer hold no worker of the runtime: while a burst waits behind
// stalled downloads, other async work still runs at once.
TEST_F(Fetch, WaitingCallsLeaveTheRuntimeFree) {
  std::mutex mutex;
  std::condition_variable changed;
  int at_server = 0;
  bool released = false;
  // Every request blocks inside the server until release() flips released, so transfers stall at
  // the bound.
  server_.on_any_get([&](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex);
    ++at_server;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    response.set_content(request.path, "application/octet-stream");
  });
  auto release = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  FetchCalls calls(*client_, data_dir_);
  for (int i = 0; i < 500; ++i) {
    std::string path = "/stalled/" + std::to_string(i);
    calls.call("stalled/" + std::to_string(i), url(path), sha1_hex(path));
  }
  bool other_ran = false;
  {
    std::unique_lock lock(mutex);
    // Waits until exactly kMaxTransfers requests are stalled at the server, with the rest of the
    // 500 still queued.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return at_server == static_cast<int>(kMaxTransfers); }));
  }
  // The task needs a runtime worker. If the queued calls occupied the workers while waiting, it
  // could not run before the 60 s timeout.
  Runtime::shared().spawn([&] {
    std::lock_guard lock(mutex);
    other_ran = true;
    changed.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return other_ran; }))
        << "the waiting calls held the runtime's workers";
    // Still exactly the bound: no further request started while the others stall.
    EXPECT_EQ(at_server, static_cast<int>(kMaxTransfers));
  }
  // Unblocks every stalled handler; queued calls then proceed up to the bound.
  release();
  ASSERT_TRUE(calls.wait_all());
  EXPECT_EQ(calls.failed(), 0);
  std::unique_lock lock(mutex);
  // Ensures the spawned task has run before mutex, changed and other_ran go out of scope,
  // including when the earlier timed wait failed.
  changed.wait(lock, [&] { return other_ran; });
}

TEST_F(Fetch, MismatchLeavesEarlierFileUnchanged) {
  write_file(instance("pack") / "mods" / "m.jar", "old");
  server_.serve_bytes("/m.jar", "new content");
  // 40 'a' characters is a well-formed digest that does not match, so this tests the mismatch path
  // rather than the format check.
  EXPECT_EQ(fetch("mods/m.jar", url("/m.jar"), std::string(40, 'a')).error(), "sha1 mismatch for mods/m.jar");
  EXPECT_EQ(read_file(instance("pack") / "mods" / "m.jar"), "old");
}

TEST_F(Fetch, LargeBodyIsSpooledAndCheckedBeforeItLands) {
  // A body of 5 MiB plus 17 bytes, filled with a varying byte pattern and including NULs.
  std::string big(5 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  server_.serve_bytes("/big", big);
  write_file(instance("pack") / "client.jar", "old");
  // The wrong digest must fail while the earlier "old" client.jar stays in place.
  EXPECT_FALSE(fetch("client.jar", url("/big"), std::string(40, 'b')));
  EXPECT_EQ(read_file(instance("pack") / "client.jar"), "old");
  ASSERT_TRUE(fetch("client.jar", url("/big"), sha1_hex(big)));
  EXPECT_EQ(read_file(instance("pack") / "client.jar"), big);
  // No spool file stays behind.
  size_t files = 0;
  // Counts regular files at the top of the instance only. After both fetches, client.jar must be
  // the only one.
  for (auto& e : std::filesystem::directory_iterator(instance("pack"))) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST_F(Fetch, StatusAndTransferFailures) {
  // Sets up four failing routes: a known status, an unknown status, a redirect to plain http, and
  // a short body.
  server_.serve_status("/missing", 404);
  server_.serve_status("/odd", 599);
  server_.serve_redirect("/to-http", "http://libraries.minecraft.net/x");
  server_.serve_short_body("/short", std::string(4000, 's'), 1000);
  // A status failure reads "download <url> -> <code> <reason>", and the reason falls back to
  // "<unknown status code>" for 599.
  EXPECT_EQ(fetch("x.jar", url("/missing")).error(), "download " + url("/missing") + " -> 404 Not Found");
  EXPECT_EQ(fetch("x.jar", url("/odd")).error(), "download " + url("/odd") + " -> 599 <unknown status code>");
  auto redirected = fetch("x.jar", url("/to-http"));
  ASSERT_FALSE(redirected);
  // rfind(prefix, 0) == 0 is a starts-with check. Only the prefix is fixed; the rest of the
  // message is not checked.
  EXPECT_EQ(redirected.error().rfind("download " + url("/to-http") + ": ", 0), 0u) << redirected.error();
  auto short_body = fetch("x.jar", url("/short"));
  ASSERT_FALSE(short_body);
  // A body cut short is a "read" failure, not a "download" failure.
  EXPECT_EQ(short_body.error().rfind("read " + url("/short") + ": ", 0), 0u) << short_body.error();
  // No failed transfer leaves the target file.
  EXPECT_FALSE(std::filesystem::exists(instance("pack") / "x.jar"));
}

TEST_F(Fetch, RefusesBeforeAnyRequest) {
  server_.serve_bytes("/f", "f");
  // The values are a parent escape, an absolute path, a path with an embedded NUL (the length 10
  // keeps the NUL), and an empty path.
  for (std::string path : {std::string("../x"), std::string("/etc/x"), std::string("mods/..\0/x", 10), std::string("")}) {
    EXPECT_FALSE(fetch(path, url("/f"))) << path;
  }
  // A loadout id with a space is refused with a message that quotes it.
  EXPECT_EQ(fetch("ok", url("/f"), std::nullopt, "library", "bad id").error(), "invalid loadout id: bad id");
  // None of the refusals above reached the server.
  EXPECT_EQ(server_.requests().size(), 0u);
  for (std::string u : {"HTTPS://libraries.minecraft.net/f", "http://127.0.0.1/f"}) {
    EXPECT_EQ(fetch("f", u, std::nullopt, "library", "fresh").error(), "refusing non-https download: " + u);
  }
  // A refused download does not create the instance folder for a new id.
  EXPECT_FALSE(std::filesystem::exists(instance("fresh")));
}

TEST_F(Fetch, NativesJarUnpacksOnlySafeEntries) {
  // Upper-case META-INF is skipped but lower-case meta-inf is kept. "a/../b.so" resolves inside to
  // b.so, while each escaping form, absolute or drive path and the symlink must produce nothing.
  std::string jar = test::build_zip({
      {"META-INF/", "", ArchiveItem::Type::Directory},
      {"META-INF/MANIFEST.MF", "skip"},
      {"meta-inf/kept.txt", "kept"},
      {"liblwjgl.so", "elf", ArchiveItem::Type::File, 04755},
      {"sub/dir/", "", ArchiveItem::Type::Directory},
      {"sub/dir/x.so", "x"},
      {"a/../b.so", "b"},
      {"../escape.so", "no"},
      {"sub/../../escape2.so", "no"},
      {"/abs.so", "no"},
      {"..\\win.so", "no"},
      {"C:/drive.so", "no"},
      {"link.so", "", ArchiveItem::Type::Symlink, 0777, "/etc/passwd"},
  });
  server_.serve_bytes("/natives.jar", jar);
  ASSERT_TRUE(fetch("libraries/n/natives.jar", url("/natives.jar"), sha1_hex(jar), "natives"));
  auto natives = instance("pack") / "natives";
  EXPECT_EQ(read_file(natives / "liblwjgl.so"), "elf");
  EXPECT_EQ(read_file(natives / "meta-inf" / "kept.txt"), "kept");
  EXPECT_EQ(read_file(natives / "sub" / "dir" / "x.so"), "x");
  EXPECT_EQ(read_file(natives / "b.so"), "b");
  EXPECT_FALSE(std::filesystem::exists(natives / "META-INF"));
  EXPECT_FALSE(std::filesystem::exists(natives / "link.so"));
  auto mode = std::filesystem::status(natives / "liblwjgl.so").permissions();
  // The 04755 entry lands without its set-uid and others-write bits.
  EXPECT_EQ(mode & (std::filesystem::perms::set_uid | std::filesystem::perms::others_write), std::filesystem::perms::none);
  for (const char* outside : {"escape.so", "escape2.so", "abs.so", "win.so", "drive.so"}) {
    EXPECT_FALSE(std::filesystem::exists(instance("pack") / outside)) << outside;
    // Checks both the instance folder and the folder above it, where an escape of one or two
    // levels would land.
    EXPECT_FALSE(std::filesystem::exists(data_ / "instances" / outside)) << outside;
  }
  EXPECT_FALSE(std::filesystem::exists("/abs.so"));
  size_t count = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(natives)) count += e.is_regular_file();
  // Exactly four regular files: liblwjgl.so, meta-inf/kept.txt, sub/dir/x.so and b.so.
  EXPECT_EQ(count, 4u);
  // Fetching again overwrites with the same content.
  ASSERT_TRUE(fetch("libraries/n/natives.jar", url("/natives.jar"), sha1_hex(jar), "natives"));
  EXPECT_EQ(read_file(natives / "liblwjgl.so"), "elf");
}

TEST_F(Fetch, NativesKindIsCaseSensitiveAndMetaOnlyJarMakesNoFolder) {
  std::string jar = test::build_zip({{"lib.so", "so"}});
  server_.serve_bytes("/n.jar", jar);
  // Kind "Natives", with a capital letter, is treated as a plain artifact: the jar lands and
  // nothing is unpacked.
  ASSERT_TRUE(fetch("n.jar", url("/n.jar"), std::nullopt, "Natives"));
  EXPECT_TRUE(std::filesystem::exists(instance("pack") / "n.jar"));
  EXPECT_FALSE(std::filesystem::exists(instance("pack") / "natives"));

  // A jar holding only META-INF content and an empty directory entry yields no natives folder at
  // all.
  std::string meta = test::build_zip({{"META-INF/", "", ArchiveItem::Type::Directory}, {"META-INF/x", "x"},
                                      {"empty/", "", ArchiveItem::Type::Directory}});
  server_.serve_bytes("/meta.jar", meta);
  ASSERT_TRUE(fetch("meta.jar", url("/meta.jar"), std::nullopt, "natives"));
  EXPECT_TRUE(std::filesystem::exists(instance("pack") / "meta.jar"));
  EXPECT_FALSE(std::filesystem::exists(instance("pack") / "natives"));
}

// Natives jars of one version share natives/: each one's files join the others', each jar is
// marked whole beside it, and nothing of the unpacking is left in the instance.
TEST_F(Fetch, NativesJarsShareTheFolderAndAreMarkedOnceTheirFilesAreIn) {
  const std::string base = "libraries/org/lwjgl/3.3.1/";
  // Both jars carry shared.txt, so the order of fetches decides which copy is in natives/.
  std::string core = test::build_zip({{"linux/x64/org/lwjgl/liblwjgl.so", "core"}, {"shared.txt", "core's"}});
  std::string glfw = test::build_zip({{"linux/x64/org/lwjgl/glfw/libglfw.so", "glfw"}, {"shared.txt", "glfw's"}});
  server_.serve_bytes("/core.jar", core);
  server_.serve_bytes("/glfw.jar", glfw);
  ASSERT_TRUE(fetch(base + "lwjgl-3.3.1-natives-linux.jar", url("/core.jar"), sha1_hex(core), "natives"));
  ASSERT_TRUE(fetch(base + "lwjgl-glfw-3.3.1-natives-linux.jar", url("/glfw.jar"), sha1_hex(glfw), "natives"));
  auto dir = instance("pack");
  EXPECT_EQ(read_file(dir / "natives/linux/x64/org/lwjgl/liblwjgl.so"), "core");
  EXPECT_EQ(read_file(dir / "natives/linux/x64/org/lwjgl/glfw/libglfw.so"), "glfw");
  EXPECT_EQ(read_file(dir / "natives/shared.txt"), "glfw's");
  for (const char* jar : {"lwjgl-3.3.1-natives-linux.jar", "lwjgl-glfw-3.3.1-natives-linux.jar"})
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / base / ("." + std::string(jar) + ".unpacked"))) << jar;
  // Fetched again, the first jar's files come back over the other's; the other's own stay.
  ASSERT_TRUE(fetch(base + "lwjgl-3.3.1-natives-linux.jar", url("/core.jar"), sha1_hex(core), "natives"));
  EXPECT_EQ(read_file(dir / "natives/shared.txt"), "core's");
  EXPECT_EQ(read_file(dir / "natives/linux/x64/org/lwjgl/glfw/libglfw.so"), "glfw");
  std::vector<std::string> hidden;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.path().filename().string().find(".part-") != std::string::npos) hidden.push_back(entry.path().string());
  EXPECT_EQ(hidden, std::vector<std::string>{});
}

// natives/ may be a link to a folder on another disk, where no rename reaches: the files are copied there.
TEST_F(Fetch, NativesReachAFolderOnAnotherDiskThatNativesLinksTo) {
  // mkdtemp replaces the XXXXXX in place, so shared then holds the created folder's name.
  std::string shared = "/dev/shm/tarnel-natives-XXXXXX";
  if (::mkdtemp(shared.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
  struct stat here {}, there {};
  ::stat(root_.c_str(), &here);
  ::stat(shared.c_str(), &there);
  // Equal st_dev means the two folders are on the same filesystem, so the cross-device case cannot
  // be tested and the test skips.
  if (here.st_dev == there.st_dev) {
    std::filesystem::remove_all(shared);
    GTEST_SKIP() << "/dev/shm is on the same disk";
  }
  std::filesystem::create_directories(instance("pack"));
  std::filesystem::create_directory_symlink(shared, instance("pack") / "natives");
  std::string jar = test::build_zip({{"lib/a.so", "a"}});
  server_.serve_bytes("/a.jar", jar);
  auto fetched = fetch("libraries/a/a-1-natives-linux.jar", url("/a.jar"), std::nullopt, "natives");
  // The result is read and the temporary folder removed before any ASSERT, so the folder in
  // /dev/shm is cleaned up even when the fetch failed.
  std::string unpacked = test::read_file_if_there(std::filesystem::path(shared) / "lib" / "a.so").value_or("");
  std::filesystem::remove_all(shared);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(unpacked, "a");
}

// A jar that fails to unpack changes nothing in place: the earlier jar, its mark and its natives stay.
TEST_F(Fetch, AJarThatFailsToUnpackLeavesTheEarlierOneAndItsNatives) {
  const std::string path = "libraries/x/x-1-natives-linux.jar";
  std::string good = test::build_zip({{"a.so", "a"}, {"lib/b.so", "b b b"}});
  server_.serve_bytes("/x.jar", good);
  ASSERT_TRUE(fetch(path, url("/x.jar"), std::nullopt, "natives"));
  // The replacement jar has new contents, and its lib/b.so has a broken CRC, so unpacking fails
  // partway through.
  server_.serve_bytes("/x.jar", test::zip_break_crc(test::build_zip({{"a.so", "A"}, {"lib/b.so", "B B B"}}), "lib/b.so"));
  auto result = fetch(path, url("/x.jar"), std::nullopt, "natives");
  ASSERT_FALSE(result);
  auto dir = instance("pack");
  // The error names the target path in natives/ of the entry that failed.
  EXPECT_EQ(result.error().rfind("extract " + (dir / "natives" / "lib" / "b.so").string() + ": ", 0), 0u) << result.error();
  // The jar file at its path is still the earlier good one, and the next two checks show its mark
  // and its natives are untouched.
  EXPECT_EQ(read_file(dir / path), good);
  EXPECT_TRUE(std::filesystem::exists(dir / "libraries/x/.x-1-natives-linux.jar.unpacked"));
  EXPECT_EQ(read_file(dir / "natives" / "a.so"), "a");
  EXPECT_EQ(read_file(dir / "natives" / "lib" / "b.so"), "b b b");
  std::size_t entries = 0;
  // Counts only top-level entries whose names do not start with a dot.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) entries += !entry.path().filename().string().starts_with(".");
  EXPECT_EQ(entries, 2u);  // libraries and natives; no unpacking folder
  // No hidden staging entry is left at the top of the instance either.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST_F(Fetch, FailedExtractionRemovesTheJar) {
  server_.serve_bytes("/broken.jar", "this is not a zip archive");
  // With no earlier copy of this jar, the "read jar" failure removes the newly downloaded file.
  auto result = fetch("libraries/broken.jar", url("/broken.jar"), std::nullopt, "natives");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("read jar: ", 0), 0u) << result.error();
  EXPECT_FALSE(std::filesystem::exists(instance("pack") / "libraries" / "broken.jar"));
}

TEST_F(Fetch, ExtractNativesMessages) {
  auto missing = extract_natives(root_ / "none.jar", root_ / "natives");
  ASSERT_FALSE(missing);
  // The open failure carries the OS message and errno in the form "(os error N)".
  EXPECT_EQ(missing.error(), "open " + (root_ / "none.jar").string() + ": No such file or directory (os error 2)");
}

// An entry whose data cannot be read at all is a "jar entry" failure and leaves no empty file;
// a name with a NUL inside (the reader would cut it there) is skipped.
TEST_F(Fetch, NativesEntriesWithUnreadableDataOrANulInTheNameMakeNoFile) {
  // Each call overwrites the same n.jar, so the three cases below do not see each other's
  // archives.
  auto write_jar = [&](const std::string& bytes) {
    std::ofstream(root_ / "n.jar", std::ios::binary) << bytes;
    return root_ / "n.jar";
  };
  // Sets the stored method of lib/odd.so to a value the extractor cannot read.
  auto odd = test::zip_set_method(test::build_zip({{"a.so", "a"}, {"lib/odd.so", "odd"}}), "lib/odd.so", 19);
  auto result = extract_natives(write_jar(odd), root_ / "natives");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("jar entry: ", 0), 0u) << result.error();
  // Entries before the failing one are already written, but the failing entry leaves no file and
  // no lib folder.
  EXPECT_EQ(read_file(root_ / "natives" / "a.so"), "a");
  EXPECT_FALSE(std::filesystem::exists(root_ / "natives" / "lib"));

  auto named = test::zip_rename(test::build_zip({{"lib", "yes"}, {"libXevil.so", "no"}}), "libXevil.so",
                                std::string("lib\0evil.so", 11));
  ASSERT_TRUE(extract_natives(write_jar(named), root_ / "other"));
  EXPECT_EQ(read_file(root_ / "other" / "lib"), "yes");
  named = test::zip_rename(test::build_zip({{"libXevil.so", "no"}}), "libXevil.so", std::string("lib\0evil.so", 11));
  ASSERT_TRUE(extract_natives(write_jar(named), root_ / "third"));
  // When the only entry is skipped, the target folder is not created.
  EXPECT_FALSE(std::filesystem::exists(root_ / "third"));
}

// A small jar may unpack to any size: the files written stop at the bound, in all.
TEST_F(Fetch, NativesStopAtTheBoundInAll) {
  const std::string zeros(600 * 1024, '\0');  // a few hundred bytes once compressed
  auto jar = test::build_zip({{"a.so", "a"}, {"lib/b.so", zeros}, {"lib/c.so", zeros}});
  // The jar stays under 64 KiB while its entries expand to over 1.2 MB.
  ASSERT_LT(jar.size(), 64u * 1024);
  std::ofstream(root_ / "bomb.jar", std::ios::binary) << jar;
  const std::uint64_t bound = 1 << 20;
  // With a 1 MiB bound, a.so and b.so come to 614,401 bytes, but c.so would bring the total to
  // 1,228,801, so the error names c.so.
  auto result = extract_natives(root_ / "bomb.jar", root_ / "natives", bound);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "extract " + (root_ / "natives" / "lib" / "c.so").string() + ": archive too large");
  // At 2 MiB the whole total fits and c.so lands in full.
  EXPECT_TRUE(extract_natives(root_ / "bomb.jar", root_ / "again", 2 * bound));
  EXPECT_EQ(std::filesystem::file_size(root_ / "again" / "lib" / "c.so"), zeros.size());
}

// Data that fails its checksum is the entry's extraction failure, like a decompression failure.
TEST_F(Fetch, NativesEntryFailingItsChecksumNamesItsTarget) {
  server_.serve_bytes("/bad-crc.jar", test::zip_break_crc(test::build_zip({{"a.so", "a"}, {"lib/b.so", "b b b"}}), "lib/b.so"));
  auto result = fetch("natives/bad-crc.jar", url("/bad-crc.jar"), std::nullopt, "natives");
  ASSERT_FALSE(result);
  auto target = instance("pack") / "natives" / "lib" / "b.so";
  EXPECT_EQ(result.error().rfind("extract " + target.string() + ": ", 0), 0u) << result.error();
  // The checksum failure's message includes "CRC" after the target path.
  EXPECT_NE(result.error().find("CRC"), std::string::npos) << result.error();
}

TEST_F(Fetch, CommandReadsArtifactRecord) {
  CommandTable table;
  register_instance_commands(table, *client_, data_dir_);
  const CommandSpec* spec = table.find("instance_fetch");
  ASSERT_NE(spec, nullptr);
  // The command runs in Async mode, which is what gives it a lane for FetchCalls.
  EXPECT_EQ(spec->mode, CommandMode::Async);
  server_.serve_bytes("/r", "r");
  // The record may also be an array in the order kind, path, url, sha1, with null standing for no
  // digest; the answer is JSON null.
  CallPayload array_form{Json{{"loadoutId", "p"}, {"artifact", Json::array({"mod", "mods/r.jar", url("/r"), nullptr})}}};
  auto answer = spec->run(Args("instance_fetch", array_form));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(read_file(instance("p") / "mods" / "r.jar"), "r");

  CallPayload missing{Json{{"loadoutId", "p"}, {"artifact", Json{{"kind", "mod"}, {"path", "x"}}}}};
  EXPECT_EQ(spec->run(Args("instance_fetch", missing)).error(),
            "invalid args `artifact` for command `instance_fetch`: missing field `url`");
  CallPayload too_long{Json{{"loadoutId", "p"}, {"artifact", Json::array({"a", "b", "c", nullptr, 1})}}};
  // An array with a fifth element is rejected.
  EXPECT_FALSE(spec->run(Args("instance_fetch", too_long)));
}

}  // namespace
}  // namespace tarnel::instance

namespace tarnel::instance {
namespace {

// The page's path is cut at 200 characters in every message, also in the paths built from it.
TEST_F(Fetch, MessagesCutTheArtifactsPathAndThePathsBuiltFromIt) {
  server_.serve_bytes("/a.jar", "bytes");
  std::string deep;
  // The path is 40,000 × "abcd/", 200,000 characters, followed by "a.jar".
  for (int i = 0; i < 40'000; ++i) deep += "abcd/";  // 200,000 characters: no folder can be made
  deep += "a.jar";
  std::filesystem::create_directories(instance("pack"));
  test::write_file(instance("pack") / "file", "a file where a folder would go");
  // The second path fails because "file" is a regular file where a folder would be needed. Both
  // messages must stay under 700 characters however long the path.
  for (const std::string& path : {deep, "file/" + std::string(200'000, 'x') + ".jar"}) {
    auto fetched = fetch(path, url("/a.jar"));
    ASSERT_FALSE(fetched);
    EXPECT_LT(fetched.error().size(), 700u) << fetched.error().substr(0, 400);
  }
}

// The sweep of an instance stays in the instance folder: a `saves` folder the player linked to
// another place keeps whatever it holds, names of the temporaries' shape included, and so does a
// linked mods folder beside what a download there writes.
TEST_F(Fetch, TheSweepOfAnInstanceNeverGoesThroughALinkOutOfIt) {
  server_.serve_bytes("/a.jar", "bytes");
  // theirs holds names shaped like the temporaries the sweep removes. They are placed in folders
  // outside the instance that saves and mods link to.
  const auto outside = root_ / "other-disk", dir = instance("pack");
  const std::vector<std::string> theirs = {".level.dat.0123456789ab.tmp", ".world.zip.part-0123456789ab",
                                           ".a.jar.old.0123456789ab.tmp"};
  for (const char* folder : {"saves", "mods"}) {
    std::filesystem::create_directories(outside / folder);
    for (const auto& name : theirs) write_file(outside / folder / name, "the player's");
  }
  std::filesystem::create_directories(dir / "libraries");
  std::filesystem::create_directory_symlink(outside / "saves", dir / "saves");
  std::filesystem::create_directory_symlink(outside / "mods", dir / "mods");
  // A real leftover .part- file in a folder that is not a link, which the sweep is expected to
  // remove.
  write_file(dir / "libraries/.left.jar.part-0123456789ab", "left by a killed download");

  ASSERT_TRUE(fetch("mods/a.jar", url("/a.jar"), std::nullopt, "mod"));
  // The download itself goes through the mods link and lands in the outside folder.
  EXPECT_EQ(read_file(outside / "mods/a.jar"), "bytes");
  for (const char* folder : {"saves", "mods"})
    for (const auto& name : theirs) EXPECT_EQ(read_file(outside / folder / name), "the player's") << folder << "/" << name;
  EXPECT_FALSE(std::filesystem::exists(dir / "libraries/.left.jar.part-0123456789ab"));
}

}  // namespace
}  // namespace tarnel::instance
