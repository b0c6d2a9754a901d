// A command that throws answers its call with an error, sync or async, and the launcher lives on.
#include "app/invoke_handler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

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

}  // namespace
}  // namespace tarnel
