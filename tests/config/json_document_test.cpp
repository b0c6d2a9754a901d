#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>


#include "config/json_document.hpp"
#include "support/driver.hpp"
#include "support/fixture.hpp"

using tarnel::Json;
using tarnel::config::read_json_document;
using tarnel::config::write_json_document;
using tarnel::test::read_file;
using tarnel::test::write_file;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(JsonDocument, MissingFileOrFolderReadsNullWithoutCreatingAnything) {
  tarnel::test::ScratchFolder dir;
  EXPECT_EQ(read_json_document(dir.path() / "settings.json", "settings"), Json());
  EXPECT_EQ(read_json_document(dir.path() / "absent" / "library.json", "library"), Json());
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

TEST(JsonDocument, WritesSortedTwoSpaceDocumentWithoutFinalNewline) {
  tarnel::test::ScratchFolder dir;
  auto file = dir.path() / "data" / "settings.json";
  ASSERT_TRUE(write_json_document(file, Json::parse(R"({"b":1,"a":{"d":2,"c":3}})"), "settings"));
  EXPECT_EQ(read_file(file), "{\n  \"a\": {\n    \"c\": 3,\n    \"d\": 2\n  },\n  \"b\": 1\n}");
  EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST(JsonDocument, EveryKindOfValueRoundTrips) {
  tarnel::test::ScratchFolder dir;
  auto file = dir.path() / "library.json";
  for (const char* text : {"null", "[]", "{}", "\"t\\u00e9xt \\\"q\\\"\"", "17", "-3", "2.0", "0.1",
                           "18446744073709551615", "[1,[2,[3,{}]]]", "true"}) {
    auto value = Json::parse(text);
    ASSERT_TRUE(write_json_document(file, value, "library")) << text;
    EXPECT_EQ(read_json_document(file, "library"), value) << text;
  }
  EXPECT_EQ(read_file(file), "true");
  ASSERT_TRUE(write_json_document(file, Json(), "library"));
  EXPECT_EQ(read_file(file), "null");
  ASSERT_TRUE(write_json_document(file, Json::parse("2.0"), "library"));
  EXPECT_EQ(read_file(file), "2.0");
}

TEST(JsonDocument, MalformedFilesFailWithTheParseMessage) {
  tarnel::test::ScratchFolder dir;
  auto file = dir.path() / "settings.json";
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  for (const std::string& bytes : {std::string("\xEF\xBB\xBF{}"), std::string(""), std::string("{} {}"),
                                   std::string("{\"a\":"), std::string("{\"a\":1}x"), nested(128)}) {
    write_file(file, bytes);
    auto read = read_json_document(file, "settings");
    ASSERT_FALSE(read.has_value()) << bytes;
    EXPECT_TRUE(read.error().starts_with("parse settings: ")) << read.error();
  }
  write_file(file, "\n [" + nested(127) + "]");
  EXPECT_EQ(read_json_document(file, "settings").error(), "parse settings: recursion limit exceeded at line 2 column 129");
  write_file(file, " \n" + nested(127) + "\n ");
  EXPECT_TRUE(read_json_document(file, "settings").has_value());
  write_file(file, R"({"a":1,"a":2})");
  EXPECT_EQ(read_json_document(file, "settings"), Json::parse(R"({"a":2})"));
}

TEST(JsonDocument, ParseMessageNamesLineAndColumn) {
  tarnel::test::ScratchFolder dir;
  write_file(dir.path() / "library.json", "{\n  \"a\": tru\n}");
  auto read = read_json_document(dir.path() / "library.json", "library");
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().starts_with("parse library: ")) << read.error();
  EXPECT_NE(read.error().find("line 3, column 0"), std::string::npos) << read.error();
}

TEST(JsonDocument, UnreadableFileFailsWithTheReadMessage) {
  tarnel::test::ScratchFolder dir;
  fs::create_directory(dir.path() / "settings.json");
  EXPECT_EQ(read_json_document(dir.path() / "settings.json", "settings").error(),
            "read settings: Is a directory (os error 21)");
}

TEST(JsonDocument, DataFolderThatCannotBeCreatedFailsWithTheCreateMessage) {
  tarnel::test::ScratchFolder dir;
  write_file(dir.path() / "blocker", "x");
  auto written = write_json_document(dir.path() / "blocker" / "settings.json", Json::object(), "settings");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "create data dir: Not a directory (os error 20)");
}

TEST(JsonDocument, FailedReplacementKeepsTheOldFileAndLeavesNoTemporary) {
  tarnel::test::ScratchFolder dir;
  auto file = dir.path() / "settings.json";
  fs::create_directory(file);  // a folder where the file belongs: the final rename fails
  auto written = write_json_document(file, Json{{"a", 1}}, "settings");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "write settings: Is a directory (os error 21)");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"settings.json"});
}

namespace {

// Writes in a child whose file-size limit stops the write half-way (EFBIG), as a full disk
// would, and answers the write's message ("ok" when it succeeded).
std::string write_with_a_full_disk(const fs::path& file, const Json& value, std::string_view what) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = write_json_document(file, value, what);
    std::string message = result ? std::string("ok") : result.error();
    (void)!::write(pipe_fds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char chunk[256];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) message.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return message;
}

}  // namespace

// The old document must survive whole a write that fails half-way; an unreadable one too, in its
// place (it is moved aside only once the new document is on disk).
TEST(JsonDocument, WriteFailingHalfWayKeepsTheOldDocument) {
  tarnel::test::ScratchFolder dir;
  auto file = dir.path() / "library.json";
  const Json old_value = Json::parse(R"([{"loadoutId":"a"}])");
  ASSERT_TRUE(write_json_document(file, old_value, "library"));
  const std::string old_bytes = read_file(file);

  Json big = Json::array();
  for (int i = 0; i < 2000; ++i) big.push_back({{"loadoutId", "entry-" + std::to_string(i)}});
  EXPECT_EQ(write_with_a_full_disk(file, big, "library"), "write library: File too large (os error 27)");
  EXPECT_EQ(read_file(file), old_bytes);
  EXPECT_EQ(read_json_document(file, "library"), old_value);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"library.json"});

  write_file(file, old_bytes.substr(0, 10));
  EXPECT_EQ(write_with_a_full_disk(file, big, "library"), "write library: File too large (os error 27)");
  EXPECT_EQ(read_file(file), old_bytes.substr(0, 10));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"library.json"});
}

TEST(JsonDocument, ValueThatCannotBeEncodedLeavesTheFileAlone) {
  tarnel::test::ScratchFolder dir;
  auto file = dir.path() / "settings.json";
  ASSERT_TRUE(write_json_document(file, Json{{"a", 1}}, "settings"));
  auto written = write_json_document(file, Json{{"name", "\xFF"}}, "settings");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("encode settings: ")) << written.error();
  EXPECT_EQ(read_json_document(file, "settings"), (Json{{"a", 1}}));
}

namespace {

using tarnel::config::DocumentWriteOptions;

// 2026-12-17 16:20:45 UTC and a little, the time every kept copy below is named after.
const auto kWriteTime = std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours{16} +
                        std::chrono::minutes{20} + std::chrono::milliseconds{45'300};
const std::string kStamp = "20261217T162045Z";

// Writes at kWriteTime and records what the writer reports keeping.
struct KeepingWriter {
  std::vector<std::pair<fs::path, fs::path>> kept;
  tarnel::Result<void> write(const fs::path& file, const Json& value, std::string_view what = "settings") {
    return write_json_document(file, value, what,
                               {.now = kWriteTime, .kept = [this](const fs::path& document, const fs::path& copy) {
                                  kept.emplace_back(document, copy);
                                }});
  }
};

const Json kNewSettings = Json{{"javaRuntime", "system"}, {"memoryGb", 6}};
const std::string kNewSettingsText = "{\n  \"javaRuntime\": \"system\",\n  \"memoryGb\": 6\n}";

}  // namespace

// Whatever the page could not read is moved aside whole before the new document replaces it.
TEST(JsonDocument, DocumentThatDoesNotReadIsKeptAsideByteForByte) {
  const std::string settings = "{\n  \"javaRuntime\": \"system\",\n  \"jvmArgs\": \"-Xss4M\",\n  \"memoryGb\": 12\n}";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> unreadable = {
      {"not JSON", "javaRuntime = system\nmemoryGb = 12\n"},
      {"cut short in a key", settings.substr(0, settings.find("jvmA") + 4)},
      {"trailing text", settings + "\n}"},
      {"a byte-order mark", "\xEF\xBB\xBF" + settings},
      {"empty", ""},
      {"not UTF-8", "{\"jvmArgs\": \"-Duser.name=Jos\xE9\"}"},
      {"zeros, as a power cut may leave", std::string(64, '\0')},
      {"large and cut short", "{\"jvmArgs\": \"" + std::string(8 << 20, 'x')},
      {"128 nested levels", std::string(128, '[') + std::string(128, ']')},
  };
  for (const auto& [name, bytes] : unreadable) {
    tarnel::test::ScratchFolder dir;
    auto file = dir.path() / "settings.json";
    write_file(file, bytes);
    KeepingWriter writer;
    ASSERT_TRUE(writer.write(file, kNewSettings)) << name;
    const auto kept = dir.path() / ("settings.json.unreadable-" + kStamp);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"settings.json", kept.filename().string()})) << name;
    EXPECT_EQ(read_file(kept), bytes) << name;
    EXPECT_EQ(read_file(file), kNewSettingsText) << name;
    EXPECT_EQ(writer.kept, (std::vector<std::pair<fs::path, fs::path>>{{file, kept}})) << name;
  }

  // What reads is replaced as before, with nothing kept.
  for (const std::string& bytes : {settings, std::string("null"), std::string(" [1]\n"),
                                   std::string(127, '[') + std::string(127, ']')}) {
    tarnel::test::ScratchFolder dir;
    auto file = dir.path() / "library.json";
    write_file(file, bytes);
    KeepingWriter writer;
    ASSERT_TRUE(writer.write(file, Json::array({1}), "library")) << bytes;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"library.json"}) << bytes;
    EXPECT_EQ(read_file(file), "[\n  1\n]");
    EXPECT_TRUE(writer.kept.empty()) << bytes;
  }
}

TEST(JsonDocument, KeptCopyIsNeverReplacedByALaterOne) {
  tarnel::test::ScratchFolder dir;
  auto file = dir.path() / "library.json";
  const auto first = dir.path() / ("library.json.unreadable-" + kStamp);
  write_file(first, "kept by an earlier run");
  KeepingWriter writer;
  for (const char* damaged : {"[{\"loadoutId\": \"a\"", "[{\"loadoutId\": \"b\"", "[{\"loadoutId\": \"c\""}) {
    write_file(file, damaged);
    ASSERT_TRUE(writer.write(file, Json::array(), "library")) << damaged;
  }
  EXPECT_EQ(read_file(first), "kept by an earlier run");
  EXPECT_EQ(read_file(first.string() + "-2"), "[{\"loadoutId\": \"a\"");
  EXPECT_EQ(read_file(first.string() + "-3"), "[{\"loadoutId\": \"b\"");
  EXPECT_EQ(read_file(first.string() + "-4"), "[{\"loadoutId\": \"c\"");
  EXPECT_EQ(writer.kept.back().second, fs::path(first.string() + "-4"));
  // A document that reads afterwards leaves every kept copy alone.
  ASSERT_TRUE(writer.write(file, Json::array({2}), "library"));
  EXPECT_EQ(entries(dir.path()).size(), 5u);
  EXPECT_EQ(writer.kept.size(), 3u);
}

// A player's dotfiles: the data folder's settings.json is a link to a file kept elsewhere.
TEST(JsonDocument, LinkedDocumentIsWrittenThroughItsLink) {
  tarnel::test::ScratchFolder dir;
  const auto data = dir.path() / "data", dotfiles = dir.path() / "dotfiles";
  fs::create_directories(data);
  fs::create_directories(dotfiles);
  const auto file = data / "settings.json", target = dotfiles / "tarnel.json";
  write_file(target, "{}");
  fs::create_symlink("../dotfiles/tarnel.json", file);
  KeepingWriter writer;
  ASSERT_TRUE(writer.write(file, kNewSettings));
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(fs::read_symlink(file), "../dotfiles/tarnel.json");
  EXPECT_EQ(read_file(target), kNewSettingsText);
  EXPECT_EQ(entries(data), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(entries(dotfiles), std::vector<std::string>{"tarnel.json"});

  // Through a chain of links (an absolute one, then a relative one) to a damaged file: the
  // damaged file is kept beside itself and replaced, and every link stays.
  const auto hop = dotfiles / "current.json";
  fs::remove(file);
  fs::create_symlink(hop, file);
  fs::create_symlink("tarnel.json", hop);
  write_file(target, "{\"memoryGb\": 1");
  ASSERT_TRUE(writer.write(file, kNewSettings));
  EXPECT_TRUE(fs::is_symlink(file) && fs::is_symlink(hop));
  EXPECT_EQ(read_file(target), kNewSettingsText);
  EXPECT_EQ(read_file(dotfiles / ("tarnel.json.unreadable-" + kStamp)), "{\"memoryGb\": 1");
  EXPECT_EQ(writer.kept, (std::vector<std::pair<fs::path, fs::path>>{
                             {target, dotfiles / ("tarnel.json.unreadable-" + kStamp)}}));
  EXPECT_EQ(entries(data), std::vector<std::string>{"settings.json"});
}

// A link to nothing yet is written through when its target's folder is there; a link into a
// missing folder (a drive not mounted) or a loop fails the write and stays as it was.
TEST(JsonDocument, LinkThatLeadsNowhereIsLeftAsItIs) {
  tarnel::test::ScratchFolder dir;
  const auto file = dir.path() / "settings.json";
  fs::create_symlink("made-later.json", file);
  ASSERT_TRUE(write_json_document(file, kNewSettings, "settings"));
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(read_file(dir.path() / "made-later.json"), kNewSettingsText);

  struct Case {
    const char* link;
    const char* error;
  };
  for (const auto& [link, error] : {Case{"unmounted/settings.json", "write settings: No such file or directory (os error 2)"},
                                    Case{"settings.json", "write settings: Too many levels of symbolic links (os error 40)"}}) {
    tarnel::test::ScratchFolder other;
    const auto looped = other.path() / "settings.json";
    fs::create_symlink(link, looped);
    auto written = write_json_document(looped, kNewSettings, "settings");
    ASSERT_FALSE(written.has_value()) << link;
    EXPECT_EQ(written.error(), error);
    EXPECT_EQ(fs::read_symlink(looped), link);
    EXPECT_EQ(entries(other.path()), std::vector<std::string>{"settings.json"});
  }
}

// A document its user may not read is still theirs: it is kept aside (with its mode) like any
// unreadable one, never replaced unseen. The writer runs as an unprivileged user in a child, so
// that the file's mode stops it also when the tests run as root.
TEST(JsonDocument, DocumentThatMayNotBeReadIsKeptAside) {
  tarnel::test::ScratchFolder dir;
  fs::permissions(dir.path(), fs::perms::all);
  auto file = dir.path() / "settings.json";
  write_file(file, "{\"memoryGb\": 12}");
  fs::permissions(file, fs::perms::none);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    bool refused = !read_json_document(file, "settings").has_value();
    ::_exit(refused && write_json_document(file, kNewSettings, "settings", {.now = kWriteTime}) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto kept = dir.path() / ("settings.json.unreadable-" + kStamp);
  EXPECT_EQ(read_file(kept), "{\"memoryGb\": 12}");
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms::none);
  EXPECT_EQ(read_file(file), kNewSettingsText);
}

namespace {

// Makes at `path` a FIFO or a character device node with the numbers of the null device (the
// machine's own is never touched); false when the system does not permit it (mknod needs root).
bool make_special_file(const fs::path& path, mode_t kind) {
  if (kind == S_IFIFO) return ::mkfifo(path.c_str(), 0600) == 0;
  return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
}

// Reads `file` as a document on a thread of its own. When it is still reading after a while (it
// opened a FIFO and waits for a writer), a writer comes and goes so that the thread ends and the
// test fails instead of hanging.
tarnel::Result<Json> read_unless_stuck(const fs::path& file, std::vector<fs::path>& told) {
  auto reading = std::async(std::launch::async, [&] {
    return read_json_document(file, "settings", [&](const fs::path& special) { told.push_back(special); });
  });
  if (reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return reading.get();
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  (void)reading.get();
  return std::unexpected(std::string("the read blocked on ") + file.string());
}

}  // namespace

// A FIFO or a device in a document's place, or at the end of its link, is never opened (a FIFO
// would block the read for ever), never moved aside and never replaced: it reads as no document,
// said once, and a write fails with the document's own name.
TEST(JsonDocument, SpecialFileInTheDocumentsPlaceIsNeverOpenedMovedOrReplaced) {
  for (mode_t kind : {S_IFIFO, S_IFCHR}) {
    for (bool linked : {false, true}) {
      const std::string name = std::string(kind == S_IFIFO ? "a FIFO" : "a device node") + (linked ? " behind a link" : "");
      tarnel::test::ScratchFolder dir;
      const auto file = dir.path() / "settings.json";
      const auto special = linked ? dir.path() / "elsewhere" : file;
      if (!make_special_file(special, kind)) {
        ASSERT_EQ(kind, S_IFCHR) << "mkfifo failed: " << std::strerror(errno);
        GTEST_SKIP() << "making a device node is not permitted here (it needs root): " << std::strerror(errno);
      }
      if (linked) fs::create_symlink("elsewhere", file);
      struct stat before {};
      ASSERT_EQ(::lstat(special.c_str(), &before), 0);
      const auto names = entries(dir.path());

      std::vector<fs::path> told;
      auto read = read_unless_stuck(file, told);
      ASSERT_TRUE(read.has_value()) << name << ": " << read.error();
      EXPECT_EQ(*read, Json()) << name;
      EXPECT_EQ(told, std::vector<fs::path>{file}) << name;

      KeepingWriter writer;
      EXPECT_EQ(writer.write(file, kNewSettings), tarnel::Result<void>(std::unexpected(
                                                      std::string("write settings.json: not a regular file"))))
          << name;
      struct stat after {};
      ASSERT_EQ(::lstat(special.c_str(), &after), 0) << name;
      EXPECT_EQ(after.st_ino, before.st_ino) << name;
      EXPECT_EQ(after.st_mode & S_IFMT, kind) << name;
      EXPECT_EQ(entries(dir.path()), names) << name;
      EXPECT_TRUE(writer.kept.empty()) << name;
    }
  }
}

// A write sweeps what a killed write of the same document left beside it, and nothing else: the
// folder at the end of a link is the player's (a dotfiles folder), and names of the same shape
// there are theirs.
TEST(JsonDocument, WriteSweepsOnlyTheDocumentsOwnLeftovers) {
  tarnel::test::ScratchFolder dir;
  const auto data = dir.path() / "data", dotfiles = dir.path() / "dotfiles";
  fs::create_directories(data);
  fs::create_directories(dotfiles);
  write_file(dotfiles / "tarnel.json", "{}");
  fs::create_symlink("../dotfiles/tarnel.json", data / "settings.json");
  const std::vector<std::string> theirs = {".vimrc.0123456789ab.tmp", ".photo.jpg.part-0123456789ab",
                                           ".tarnel.json.old.0123456789ab.tmp", ".tarnel.jsonx.part-0123456789ab"};
  const std::vector<std::string> ours = {".tarnel.json.0a1b2c3d4e5f.tmp", ".tarnel.json.part-a1a1a1a1a1a1"};
  for (const auto& name : theirs) write_file(dotfiles / name, "the player's");
  for (const auto& name : ours) write_file(dotfiles / name, "left by a killed write");
  write_file(data / ".library.json.0a1b2c3d4e5f.tmp", "left by a killed library write");

  KeepingWriter writer;
  ASSERT_TRUE(writer.write(data / "settings.json", kNewSettings));
  for (const auto& name : theirs) EXPECT_EQ(read_file(dotfiles / name), "the player's") << name;
  for (const auto& name : ours) EXPECT_FALSE(fs::exists(dotfiles / name)) << name;
  EXPECT_TRUE(fs::exists(data / ".library.json.0a1b2c3d4e5f.tmp")) << "another document's leftover went";
  ASSERT_TRUE(writer.write(data / "library.json", Json::array(), "library"));
  EXPECT_FALSE(fs::exists(data / ".library.json.0a1b2c3d4e5f.tmp"));
}
