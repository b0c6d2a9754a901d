// The log tail and the "launch-log" events through the command test driver, whose output keeps
// the order in which the back end hands events and answers on.
#include <gtest/gtest.h>

#include <string>

#include "support/driver.hpp"
#include "support/fixture.hpp"

namespace tarnel {
namespace {

// The page joins the tail and the events by their order alone: every event that comes before the
// tail's answer is of a line the tail holds, and every event after it of a later line. A game
// prints numbered lines as fast as it can while its tail is asked for again and again.
TEST(LaunchLogTail, IsAnsweredInOrderWithTheEvents) {
  test::ScratchFolder home;
  test::ScratchFolder game;
  test::Driver driver(test::environment_for_home(home.path()));
  constexpr int kLines = 300000;
  Json spec = {{"javaPath", "/bin/sh"},
               {"mainClass", "game"},
               {"jvmArgs", {"-c", "seq 0 " + std::to_string(kLines - 1)}},
               {"gameDir", game.path().string()}};
  Json started = driver.call("launch_spawn", {{"spec", spec}});
  ASSERT_EQ(started["ok"], true) << started.dump();
  const Json id = started["value"]["id"];

  long last_event = -1;  // the number of the last line whose event came
  std::size_t seen = 0;  // of driver.others
  auto read_events = [&] {
    for (; seen < driver.others.size(); ++seen) {
      const Json& line = driver.others[seen];
      if (line.value("event", "") != "launch-log" || line["payload"]["id"] != id) continue;
      long number = std::stol(line["payload"]["line"].get<std::string>());
      ASSERT_EQ(number, last_event + 1);
      last_event = number;
    }
  };
  int answered_mid_run = 0;
  while (last_event < kLines - 1) {
    Json tail = driver.call("launch_log_tail", {{"id", id}});
    ASSERT_EQ(tail["ok"], true) << tail.dump();
    read_events();
    const Json& lines = tail["value"];
    if (lines.empty()) {
      EXPECT_EQ(last_event, -1);
      continue;
    }
    ASSERT_EQ(std::stol(lines.back().get<std::string>()), last_event) << "tail " << answered_mid_run;
    if (last_event < kLines - 1) ++answered_mid_run;
  }
  EXPECT_GT(answered_mid_run, 0);
  EXPECT_EQ(driver.call("launch_wait", {{"id", id}})["value"], 0);
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace tarnel
