// Batches of prepared event texts through the event hub.
#include <gtest/gtest.h>

#include "shell/events.hpp"

namespace tarnel::shell {
namespace {

TEST(EventHub, BatchesDeliverLikeSingleEvents) {
  EventHub singles, batched;
  std::vector<std::function<void()>> posted;
  std::vector<std::string> scripts;
  for (EventHub* hub : {&singles, &batched}) {
    hub->connect([&](std::function<void()> work) { posted.push_back(std::move(work)); },
                 [&](const std::string& script) { scripts.push_back(script); });
  }
  batched.emit_serialized("launch-log", {R"({"line":"dropped"})"});
  EXPECT_TRUE(posted.empty());

  singles.listen("launch-log");
  batched.listen("launch-log");
  std::vector<Json> payloads = {Json{{"id", 1}, {"line", "a"}}, Json{{"id", 1}, {"line", "\"b\""}}};
  std::vector<std::string> texts;
  for (const auto& payload : payloads) {
    singles.emit("launch-log", payload);
    texts.push_back(dump_compact(payload));
  }
  batched.emit_serialized("launch-log", texts);
  batched.emit_serialized("launch-log", {});
  batched.emit("launch-log", 3);
  singles.emit("launch-log", 3);
  ASSERT_EQ(posted.size(), 2u);  // one delivery per hub
  for (auto& work : posted) work();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], scripts[1]);
}

}  // namespace
}  // namespace tarnel::shell
