// A command that throws answers its call with an error, sync or async, and the launcher lives on.
#include "app/invoke_handler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarnel {
namespace {

TEST(InvokeHandler, ExceptionsOfACommandAnswerItsCall) {
  CommandTable table;
  for (auto mode : {CommandMode::Sync, CommandMode::Async}) {
    std::string suffix = mode == CommandMode::Sync ? "_sync" : "_async";
    table.add("std" + suffix, mode, [](const Args&) -> CommandResult { throw std::runtime_error("disk on fire"); });
    table.add("other" + suffix, mode, [](const Args&) -> CommandResult { throw 42; });
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"std_sync", "std_sync: disk on fire"},
      {"other_sync", "other_sync: unknown error"},
      {"std_async", "std_async: disk on fire"},
      {"other_async", "other_async: unknown error"},
  };
  for (const auto& [name, message] : cases) {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto answered = answer->get_future();
    ASSERT_TRUE(invoke_handler(table, name, {}, [answer](CommandResult result) { answer->set_value(result); }));
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name << " was never answered";
    auto result = answered.get();
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), message);
  }
}

// A command that answers itself is answered exactly once: with what it gives, with the error of
// what it throws (also after an answer, which then stands), or for want of any answer.
TEST(InvokeHandler, ACommandThatAnswersItselfIsAnsweredOnce) {
  CommandTable table;
  table.add_answering("twice", CommandMode::Sync, [](const Args&, const Respond& respond) {
    respond(Json(1));
    respond(Json(2));
  });
  table.add_answering("throws", CommandMode::Async, [](const Args&, const Respond&) { throw std::runtime_error("no"); });
  table.add_answering("answers_then_throws", CommandMode::Sync, [](const Args&, const Respond& respond) {
    respond(Json(3));
    throw std::runtime_error("late");
  });
  table.add_answering("silent", CommandMode::Sync, [](const Args&, const Respond&) {});
  const std::vector<std::pair<std::string, CommandResult>> cases = {
      {"twice", Json(1)},
      {"throws", std::unexpected(std::string("throws: no"))},
      {"answers_then_throws", Json(3)},
      {"silent", std::unexpected(std::string("silent: no answer"))},
  };
  for (const auto& [name, expected] : cases) {
    auto answers = std::make_shared<std::vector<CommandResult>>();
    auto done = std::make_shared<std::promise<void>>();
    auto answered = done->get_future();
    ASSERT_TRUE(invoke_handler(table, name, {}, [answers, done](CommandResult result) {
      answers->push_back(result);
      done->set_value();
    }));
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name;
    ASSERT_EQ(answers->size(), 1u) << name;
    EXPECT_EQ(answers->front(), expected) << name;
    // What tests call directly gives the same answer.
    EXPECT_EQ(table.find(name)->run(Args(name, {})), expected) << name;
  }
}

// A staged command's first step runs before invoke_handler returns, so it sees the calls in the
// order they arrive; its work answers later, and what escapes either step is the call's error.
TEST(InvokeHandler, AStagedCommandsFirstStepRunsAsTheCallArrives) {
  CommandTable table;
  auto counter = std::make_shared<std::atomic<int>>(0);
  table.add_staged("staged", [counter](const Args&) -> CommandWork {
    int seen = counter->load();
    return [seen]() -> CommandResult { return Json(seen); };
  });
  table.add_staged("throws_early", [](const Args&) -> CommandWork { throw std::runtime_error("early"); });
  table.add_staged("throws_late", [](const Args&) -> CommandWork {
    return []() -> CommandResult { throw std::runtime_error("late"); };
  });
  auto ask = [&](const std::string& name) {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto answered = answer->get_future();
    EXPECT_TRUE(invoke_handler(table, name, {}, [answer](CommandResult result) { answer->set_value(result); }));
    return answered;
  };
  auto first = ask("staged");
  ++*counter;  // as a later call would, before any worker took up the first
  auto second = ask("staged");
  auto early = ask("throws_early");
  auto late = ask("throws_late");
  for (auto* answered : {&first, &second, &early, &late})
    ASSERT_EQ(answered->wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(first.get(), Json(0));
  EXPECT_EQ(second.get(), Json(1));
  EXPECT_EQ(early.get(), CommandResult(std::unexpected(std::string("throws_early: early"))));
  EXPECT_EQ(late.get(), CommandResult(std::unexpected(std::string("throws_late: late"))));
}

}  // namespace
}  // namespace tarnel
