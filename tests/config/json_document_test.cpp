#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>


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

// The writer runs in a child whose file-size limit stops the write half-way (EFBIG), as a
// full disk would; the old document must survive whole.
TEST(JsonDocument, WriteFailingHalfWayKeepsTheOldDocument) {
  tarnel::test::ScratchFolder dir;
  auto file = dir.path() / "library.json";
  const Json old_value = Json::parse(R"([{"loadoutId":"a"}])");
  ASSERT_TRUE(write_json_document(file, old_value, "library"));
  const std::string old_bytes = read_file(file);

  Json big = Json::array();
  for (int i = 0; i < 2000; ++i) big.push_back({{"loadoutId", "entry-" + std::to_string(i)}});
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = write_json_document(file, big, "library");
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

  EXPECT_EQ(message, "write library: File too large (os error 27)");
  EXPECT_EQ(read_file(file), old_bytes);
  EXPECT_EQ(read_json_document(file, "library"), old_value);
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
