#include <gtest/gtest.h>

#include "launch/launch_spec.hpp"
#include "launch/log_capture.hpp"

namespace tarnel::launch {
namespace {

std::vector<std::string> split(std::string_view stream, std::size_t chunk) {
  std::vector<std::string> lines;
  LineSplitter splitter;
  auto on_line = [&](std::string_view line) { lines.emplace_back(line); };
  for (std::size_t i = 0; i < stream.size(); i += chunk) splitter.feed(stream.substr(i, chunk), on_line);
  splitter.finish(on_line);
  return lines;
}

TEST(LineSplitter, LineEndsInAnyChunking) {
  struct Case {
    std::string stream;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},
      {"last\r", {"last\r"}},
      {"last", {"last"}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"x\ry\n", {"x\ry"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {1, 2, 3, 8192}) {
      EXPECT_EQ(split(c.stream, chunk), c.lines) << "stream " << ::testing::PrintToString(c.stream) << " chunk " << chunk;
    }
  }
}

TEST(LineSplitter, LineLongerThanOneRead) {
  std::string long_line(20000, 'x');
  EXPECT_EQ(split(long_line + "\r\nnext\n", 8192), (std::vector<std::string>{long_line, "next"}));
}

TEST(LineSplitter, OutputWithoutLineEndsComesInBoundedPieces) {
  // Handed on while the stream is still open, not kept until it ends.
  std::string endless(3 * kMaxLinePiece + 100, 'x');
  std::vector<std::size_t> sizes;
  LineSplitter splitter;
  auto on_line = [&](std::string_view line) { sizes.push_back(line.size()); };
  for (std::size_t i = 0; i < endless.size(); i += 8192) splitter.feed(std::string_view(endless).substr(i, 8192), on_line);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{kMaxLinePiece, kMaxLinePiece, kMaxLinePiece}));
  splitter.finish(on_line);
  EXPECT_EQ(sizes.back(), 100u);

  const std::string x(kMaxLinePiece, 'x');
  const std::string euro = "\xe2\x82\xac";
  struct Case {
    std::string stream;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {x + "\r\nnext\n", {x, "next"}},
      {x + "y\r\n", {x, "y"}},
      {x + "\ry\n", {x, "\ry"}},
      {x.substr(1) + euro + "y\n", {x.substr(1), euro + "y"}},  // never inside a character
      {x + x + "z", {x, x, "z"}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {1, 7, 8192, 65536}) {
      EXPECT_EQ(split(c.stream, chunk), c.lines) << "case " << &c - cases.data() << " chunk " << chunk;
    }
  }
}

TEST(LogBuffer, KeepsTheLastThousandLines) {
  LogBuffer buffer;
  for (int i = 1; i <= 1500; ++i) buffer.push("line " + std::to_string(i));
  auto lines = buffer.snapshot();
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "line 501");
  EXPECT_EQ(lines.back(), "line 1500");
}

// Reads `text` with `reader`, given the repeated keys the parser recorded beside the value.
template <class Reader>
auto read_marked(Reader reader, std::string_view text) {
  auto parsed = *parse_json_with_duplicates(text);
  return reader(parsed.value, parsed.duplicates);
}

TEST(LaunchSpec, ObjectAndArrayForms) {
  auto spec = read_marked(read_launch_spec,
      R"({"javaPath":"/j/java","mainClass":"M","jvmArgs":["-Xmx1G"],"gameArgs":["--a","b"],"gameDir":"/g","classpath":"x"})");
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->java_path, "/j/java");
  EXPECT_EQ(spec->main_class, "M");
  EXPECT_EQ(spec->jvm_args, std::vector<std::string>{"-Xmx1G"});
  EXPECT_EQ(spec->game_args, (std::vector<std::string>{"--a", "b"}));
  EXPECT_EQ(spec->game_dir, "/g");

  auto bare = read_marked(read_launch_spec, R"({"javaPath":"j","mainClass":"M","gameDir":"/g"})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE(bare->jvm_args.empty());
  EXPECT_TRUE(bare->game_args.empty());

  auto array = read_marked(read_launch_spec, R"(["j","M",["-a"],[],"/g"])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->jvm_args, std::vector<std::string>{"-a"});
  EXPECT_EQ(array->game_dir, "/g");
}

TEST(LaunchSpec, ReaderMessages) {
  struct Case {
    std::string json;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"mainClass":"M","gameDir":"/g"})", "missing field `javaPath`"},
      {R"({"javaPath":"j","mainClass":"M"})", "missing field `gameDir`"},
      {R"({"javaPath":"j","javaPath":"k","mainClass":"M","gameDir":"/g"})", "duplicate field `javaPath`"},
      {R"({"javaPath":5,"mainClass":"M","gameDir":"/g"})", "invalid type: integer `5`, expected a string"},
      {R"({"javaPath":"j","mainClass":"M","jvmArgs":null,"gameDir":"/g"})", "invalid type: null, expected a sequence"},
      {R"(["j","M",[],[]])", "invalid length 4, expected struct LaunchSpecDto with 5 elements"},
      {R"(["j","M",[],[],"/g","x"])", "invalid length 6, expected fewer elements in array"},
      {R"("j")", "invalid type: string \"j\", expected struct LaunchSpecDto"},
  };
  for (const auto& c : cases) {
    auto spec = read_marked(read_launch_spec, c.json);
    ASSERT_FALSE(spec) << c.json;
    EXPECT_EQ(spec.error(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace tarnel::launch
