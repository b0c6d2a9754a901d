// The batched hand-over of captured lines: the prepared event text, the buffer bound and a whole
// stream through a pipe into a sink that only knows single events.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "launch/log_capture.hpp"
#include "support/fixture.hpp"

namespace tarnel::launch {
namespace {

TEST(LaunchLogPayload, SameObjectAsTheJsonLibraryInIdStreamLineOrderInAscii) {
  std::vector<std::string> lines = {"", "plain", "quote \" and back\\slash", "tab\tcr\rff\fbs\b", "\x7f del",
                                    "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x8E\xAE", "</script>"};
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  lines.push_back(controls);
  for (const auto& line : lines) {
    for (std::uint64_t id : {std::uint64_t{1}, std::uint64_t{18446744073709551615u}}) {
      std::string payload = launch_log_payload(id, "stderr", line);
      std::string expected = nlohmann::ordered_json({{"id", id}, {"stream", "stderr"}, {"line", line}})
                                 .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      EXPECT_EQ(nlohmann::ordered_json::parse(payload), nlohmann::ordered_json::parse(expected))
          << ::testing::PrintToString(line);
      EXPECT_EQ(payload, nlohmann::ordered_json::parse(expected).dump(-1, ' ', true))
          << ::testing::PrintToString(line);
    }
  }
}

TEST(LogBuffer, BatchesKeepTheLastThousandLines) {
  LogBuffer buffer;
  for (int i = 0; i < 600; ++i) buffer.push("a" + std::to_string(i));
  std::vector<std::string> batch;
  for (int i = 0; i < 700; ++i) batch.push_back("b" + std::to_string(i));
  buffer.push_all(std::move(batch));
  auto kept = buffer.snapshot();
  ASSERT_EQ(kept.size(), kLogBufferLines);
  EXPECT_EQ(kept.front(), "a300");
  EXPECT_EQ(kept.back(), "b699");

  std::vector<std::string> large;
  for (int i = 0; i < 2500; ++i) large.push_back("c" + std::to_string(i));
  buffer.push_all(std::move(large));
  kept = buffer.snapshot();
  ASSERT_EQ(kept.size(), kLogBufferLines);
  EXPECT_EQ(kept.front(), "c1500");
  EXPECT_EQ(kept.back(), "c2499");
}

// Records single events only: batches reach it through the sink's default loop.
class SingleEvents final : public EventSink {
 public:
  void emit(const std::string& name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(name, payload);
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events;
};

TEST(PumpGameOutput, EveryLineOnceInBufferFileAndEvents) {
  test::ScratchFolder dir;
  auto file = open_game_log(dir.path().string());
  ASSERT_TRUE(file);
  SingleEvents sink;
  auto gate = std::make_shared<EventGate>(&sink);
  auto buffer = std::make_shared<LogBuffer>();
  auto pipe = platform::open_pipe();
  ASSERT_TRUE(pipe) << pipe.error();

  // Many lines per read, a line split across writes, CR LF, invalid UTF-8 and no final LF.
  std::string expected_file;
  std::vector<std::string> expected;
  std::string stream;
  for (int i = 0; i < 3000; ++i) {
    expected.push_back("line " + std::to_string(i));
    stream += expected.back() + (i % 2 ? "\r\n" : "\n");
  }
  stream += "bad \xFF byte\nlast";
  expected.push_back("bad \xEF\xBF\xBD byte");
  expected.push_back("last");
  for (const auto& line : expected) expected_file += line + '\n';

  std::thread writer([&] {
    std::string_view left = stream;
    while (!left.empty()) {
      auto piece = left.substr(0, 7777);
      if (!pipe->write.write(piece)) break;
      left.remove_prefix(piece.size());
    }
    (void)pipe->write.close();
  });
  pump_game_output(std::move(pipe->read), CaptureTarget{42, "stdout", buffer, file, gate});
  writer.join();
  file.reset();

  ASSERT_EQ(sink.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sink.events[i].first, "launch-log");
    EXPECT_EQ(sink.events[i].second, (Json{{"id", 42}, {"stream", "stdout"}, {"line", expected[i]}})) << i;
  }
  auto kept = buffer->snapshot();
  ASSERT_EQ(kept.size(), kLogBufferLines);
  EXPECT_EQ(kept.back(), "last");
  EXPECT_EQ(kept.front(), expected[expected.size() - kLogBufferLines]);
  EXPECT_EQ(test::read_file(dir / "logs/tarnel-launcher.log"), expected_file);
}

}  // namespace
}  // namespace tarnel::launch
