// What the shell needs to answer a page message through its reply.
#include <gtest/gtest.h>

#include "shell/bridge.hpp"

namespace tarnel::shell {
namespace {

// reply_text wraps a value as [true, value] and an error as [false, message]; the first case shows
// "</script>" and U+2028 kept as they are inside the JSON text.
TEST(ReplyText, CarriesValueOrMessageAsJson) {
  EXPECT_EQ(reply_text(Json{{"a", "</script>\u2028"}}), "[true,{\"a\":\"</script>\u2028\"}]");
  EXPECT_EQ(reply_text(Json()), "[true,null]");
  EXPECT_EQ(reply_text(std::unexpected(std::string("bad \"quote\"\n"))), "[false,\"bad \\\"quote\\\"\\n\"]");
}

// receive returns true only when the key matches and the origin flag is true; a wrong key, a
// missing key or a false flag each return false.
TEST(Router, ReceiveSaysWhetherTheMessageWasTaken) {
  Router router("k", Capability{});
  router.set_invoke_handler([](Call, Answer answer) {
    answer(Json(1));
    return true;
  });
  int answered = 0;
  auto deliver = [&](Json, CommandResult) { ++answered; };
  EXPECT_TRUE(router.receive(R"({"cmd":"x","args":{},"key":"k","id":1})", "app://localhost", true, "main", deliver));
  EXPECT_FALSE(router.receive(R"({"cmd":"x","args":{},"key":"wrong","id":2})", "app://localhost", true, "main", deliver));
  EXPECT_FALSE(router.receive(R"({"cmd":"x","args":{},"id":3})", "app://localhost", true, "main", deliver));
  EXPECT_FALSE(router.receive(R"({"cmd":"x","args":{},"key":"k","id":4})", "https://elsewhere", false, "main", deliver));
  // Only the first message reaches the handler, so a rejected message is never answered.
  EXPECT_EQ(answered, 1);
}

}  // namespace
}  // namespace tarnel::shell
