/*
 * Checks the game options sync, the servers.dat seed and the string encoding behind it, each test
 * in a fresh data directory. write_at stamps files with exact times, so the tests decide which
 * copy is newest and the clock does not. The sync is expected to carry the newest of the shared
 * game-options.txt and the instances' options.txt to the other places, with its time; the seed
 * writes servers.dat only where none exists.
 */
#include "instance/game_options.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include "instance_fixture.hpp"

namespace tarnel::instance {
namespace {

using test::read_file;
using test::write_file;

// Renders bytes as upper-case hex pairs separated by spaces. The four-byte buffer holds two
// digits, the space and the terminating NUL; the trailing space is then dropped, and empty input
// gives an empty string.
std::string hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", c);
    out += buffer;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(ServersDat, ExampleIsByteForByte) {
  EXPECT_EQ(hex(servers_dat_bytes("A", "x:1")),
            "0A 00 00 09 00 07 73 65 72 76 65 72 73 0A 00 00 00 01 08 00 04 6E 61 6D 65 00 01 41 08 00 02 69 70 00 03 "
            "78 3A 31 00 00");
}

TEST(ServersDat, ModifiedUtf8Strings) {
  // The two-byte big-endian length prefix counts encoded bytes, not input bytes; here two bytes in
  // give length 2.
  EXPECT_EQ(hex(nbt_string("\xc3\xa9")), "00 02 C3 A9");
  EXPECT_EQ(hex(nbt_string("\xf0\x9f\x98\x80")), "00 06 ED A0 BD ED B8 80");
  // An embedded NUL takes two bytes, so three input bytes give length 4.
  EXPECT_EQ(hex(nbt_string(std::string("a\0b", 3))), "00 04 61 C0 80 62");
  EXPECT_EQ(hex(nbt_string("\xe2\x82\xac")), "00 03 E2 82 AC");
  // 70000 bytes are cut to 65535, the largest length the prefix can hold.
  std::string cut = nbt_string(std::string(70000, 'a'));
  EXPECT_EQ(cut.size(), 2u + 65535u);
  EXPECT_EQ(hex(cut.substr(0, 2)), "FF FF");
  // 65533 bytes plus a six-byte character would be 65539, and even its first three-byte half would
  // make 65536, so the character is dropped and the length stays 65533.
  EXPECT_EQ(nbt_string(std::string(65533, 'a') + "\xf0\x9f\x98\x80").substr(0, 2), "\xff\xfd");
  // With 65532 bytes the first three-byte half still fits at exactly 65535 and is kept, while the
  // second half is cut.
  std::string split = nbt_string(std::string(65532, 'a') + "\xf0\x9f\x98\x80");
  EXPECT_EQ(hex(split.substr(0, 2)), "FF FF");
  EXPECT_EQ(hex(split.substr(split.size() - 3)), "ED A0 BD");
}

class GameOptions : public test::InstanceTest {
 protected:
  void write_at(const std::filesystem::path& path, const std::string& text, long seconds, long nanos = 0) {
    write_file(path, text);
    timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  timespec mtime(const std::filesystem::path& path) {
    EXPECT_TRUE(file_modified_time(path));
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim;
  }
};

// The other instance's file is newest at 3000 s and 5 ns, so it replaces both this instance's file
// and the shared copy.
TEST_F(GameOptions, NewestInstanceFileGoesEverywhereWithItsTime) {
  write_at(data_ / "game-options.txt", "shared", 1000);
  write_at(instance("other") / "options.txt", "other", 3000, 5);
  write_at(instance("me") / "options.txt", "mine", 2000);
  ASSERT_TRUE(game_options_sync(data_dir_, "me"));
  EXPECT_EQ(read_file(instance("me") / "options.txt"), "other");
  EXPECT_EQ(read_file(data_ / "game-options.txt"), "other");
  EXPECT_EQ(mtime(instance("me") / "options.txt").tv_sec, 3000);
  EXPECT_EQ(mtime(instance("me") / "options.txt").tv_nsec, 5);
  EXPECT_EQ(mtime(data_ / "game-options.txt").tv_sec, 3000);
  // The rewrite keeps 3000 s 5 ns, equal to the copy now in this instance, so the changed text is
  // not newer.
  write_at(instance("other") / "options.txt", "changed but same time", 3000, 5);
  ASSERT_TRUE(game_options_sync(data_dir_, "me"));  // nothing newer: nothing copied
  EXPECT_EQ(read_file(instance("me") / "options.txt"), "other");
}

// The shared copy and the other instance tie at 5000 s and the instance file wins; this instance's
// empty file at 100 s is replaced.
TEST_F(GameOptions, TieGoesToTheLaterCandidate) {
  write_at(data_ / "game-options.txt", "shared", 5000);
  write_at(instance("me") / "options.txt", "", 100);
  write_at(instance("other") / "options.txt", "instance", 5000);
  ASSERT_TRUE(game_options_sync(data_dir_, "me"));
  EXPECT_EQ(read_file(instance("me") / "options.txt"), "instance");
  EXPECT_EQ(read_file(data_ / "game-options.txt"), "shared");  // equal time: not newer
}

TEST_F(GameOptions, OwnFileNewestUpdatesOnlySharedCopy) {
  write_at(data_ / "game-options.txt", "shared", 1000);
  write_at(instance("me") / "options.txt", "mine", 9000);
  ASSERT_TRUE(game_options_sync(data_dir_, "me"));
  EXPECT_EQ(read_file(data_ / "game-options.txt"), "mine");
}

TEST_F(GameOptions, NothingAnywhereWritesNothing) {
  ASSERT_TRUE(game_options_sync(data_dir_, "me"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "game-options.txt"));
  EXPECT_FALSE(std::filesystem::exists(instance("me") / "options.txt"));
}

TEST_F(GameOptions, SettingGatesTheSync) {
  write_at(data_ / "game-options.txt", "shared", 1000);
  write_file(data_ / "settings.json", R"({"syncGameOptions": false})");
  // A JSON false stops the sync before the id is checked: an invalid id succeeds and no instances
  // folder appears.
  EXPECT_TRUE(game_options_sync(data_dir_, "not a valid id"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "instances"));
  // Only that boolean disables it: a string, a number, a missing key, non-JSON text and an empty
  // file all leave the sync on.
  for (std::string settings : {std::string(R"({"syncGameOptions": "false"})"), std::string(R"({"syncGameOptions": 0})"), std::string(R"({})"),
                               std::string("not json"), std::string("")}) {
    write_file(data_ / "settings.json", settings);
    std::filesystem::remove_all(data_ / "instances");
    ASSERT_TRUE(game_options_sync(data_dir_, "me")) << settings;
    EXPECT_EQ(read_file(instance("me") / "options.txt"), "shared") << settings;
  }
  EXPECT_EQ(game_options_sync(data_dir_, "bad id").error(), "invalid loadout id: bad id");
}

TEST_F(GameOptions, CopyFailureNamesBothPaths) {
  write_at(instance("other") / "options.txt", "x", 4000);
  std::filesystem::create_directories(data_ / "game-options.txt");  // a folder blocks the copy
  std::filesystem::create_directories(instance("me"));
  auto synced = game_options_sync(data_dir_, "me");
  ASSERT_FALSE(synced);
  std::string prefix =
      "copy " + (instance("other") / "options.txt").string() + " -> " + (data_ / "game-options.txt").string() + ": ";
  EXPECT_EQ(synced.error().rfind(prefix, 0), 0u) << synced.error();
  EXPECT_EQ(read_file(instance("me") / "options.txt"), "x");
}

// An existing servers.dat is kept: a second seed with other values changes nothing, and an empty
// file counts as existing.
TEST_F(GameOptions, ServerListSeedWritesOnce) {
  ASSERT_TRUE(server_list_seed(data_dir_, "p", "A", "x:1"));
  EXPECT_EQ(read_file(instance("p") / "servers.dat"), servers_dat_bytes("A", "x:1"));
  ASSERT_TRUE(server_list_seed(data_dir_, "p", "B", "y:2"));
  EXPECT_EQ(read_file(instance("p") / "servers.dat"), servers_dat_bytes("A", "x:1"));
  write_file(instance("q") / "servers.dat", "");
  ASSERT_TRUE(server_list_seed(data_dir_, "q", "B", "y:2"));
  EXPECT_EQ(read_file(instance("q") / "servers.dat"), "");
  EXPECT_EQ(server_list_seed(data_dir_, "..", "B", "y").error(), "invalid loadout id: ..");
}

// A write cut off half way (here by a file size limit, as by a full disk) leaves no servers.dat,
// so the next seed writes the whole list instead of keeping the cut-off one.
TEST_F(GameOptions, ServerListSeedCutOffLeavesNoFile) {
  std::string name(4000, 'n');
  // The size limit and the ignored signal live only in a forked child, which reports through its
  // exit status.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 1024 bytes, while the 4000-byte name makes the encoded list longer than that.
    rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto seeded = server_list_seed(data_dir_, "p", name, "x:1");
    ::_exit(!seeded && seeded.error().starts_with("write " + (instance("p") / "servers.dat").string() + ": ") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cut-off seed did not fail with its message";
  EXPECT_TRUE(std::filesystem::is_empty(instance("p"))) << "a partial or temporary file was left";
  ASSERT_TRUE(server_list_seed(data_dir_, "p", name, "x:1"));
  EXPECT_EQ(read_file(instance("p") / "servers.dat"), servers_dat_bytes(name, "x:1"));
}

}  // namespace
}  // namespace tarnel::instance
