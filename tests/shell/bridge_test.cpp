/*
 * Exercises the shell bridge. A Router reads each page message, checks its invoke key and origin
 * flag, and sends the call either to an invoke handler or to a plugin's command table under the
 * capability's grants; it answers through a deliver callback. The tests also cover the Z85 invoke
 * key, the settle script that carries an answer to the page, and EventHub batching. Answers
 * gathers replies under a mutex because async commands deliver them from worker threads.
 * make_router grants only window|minimize and tray|new to window "main", and message builds a
 * call's JSON text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "shell/bridge.hpp"
#include "shell/events.hpp"
#include "shell/invoke_key.hpp"

namespace tarnel::shell {
namespace {

// Twenty characters, the same length make_invoke_key produces.
const std::string kKey = "0123456789abcdefghij";

// Collects answers, which async commands deliver from worker threads.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<Json, CommandResult>> got;

  // The returned lambda captures this, so the Answers must outlive any async command still
  // running; notify_all also wakes the "wait" command below, which sleeps on the same condition
  // variable.
  auto deliver() {
    return [this](Json id, CommandResult result) {
      std::lock_guard lock(mutex);
      got.emplace_back(std::move(id), std::move(result));
      changed.notify_all();
    };
  }
  // Gives up after 60 seconds and returns false, so a hung async command fails the test instead of
  // blocking it.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return got.size() >= count; });
  }
};

// set_title is registered but not granted, and tray is granted and known but has no table; these
// give the "not allowed by ACL" and "not supported by this shell" answers.
Router make_router() {
  Capability capability;
  capability.windows = {"main"};
  capability.grant("window", "minimize");
  capability.grant("tray", "new");
  Router router(kKey, capability);
  router.set_invoke_handler([](Call call, Answer answer) {
    // Returning false leaves the name unhandled, and the router then answers "Command <name> not
    // found".
    if (call.name != "echo") return false;
    // A byte payload answers the string "bytes" so the byte test can tell it apart from an object
    // payload.
    answer(call.payload.is_bytes ? Json("bytes") : call.payload.object);
    return true;
  });
  CommandTable window;
  window.add("minimize", CommandMode::Sync, [](const Args&) -> CommandResult { return Json("minimized"); });
  window.add("set_title", CommandMode::Sync, [](const Args&) -> CommandResult { return Json("titled"); });
  router.add_plugin("window", std::move(window));
  router.add_known_plugin("tray");
  return router;
}

// key is a Json so that tests can pass null or an array in its place; by default each argument
// forms a valid call with id 1.
std::string message(std::string_view cmd, const Json& args = Json::object(), const Json& key = kKey, int id = 1) {
  return dump_compact(Json{{"cmd", cmd}, {"args", args}, {"key", key}, {"id", id}});
}

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
  // The reference vector published with Z85 (ZeroMQ RFC 32).
  EXPECT_EQ(z85_encode(std::string("\x86\x4F\xD2\x6F\xB5\x59\xF7\x5B", 8)), "HelloWorld");
  // Two keys are drawn in a row, and the check expects them to differ.
  std::string a = make_invoke_key(), b = make_invoke_key();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, b);
  // The key must contain no quote or backslash characters.
  EXPECT_EQ(a.find_first_of("\"'\\"), std::string::npos);
  EXPECT_TRUE(keys_equal(a, a));
  EXPECT_FALSE(keys_equal(a, b));
  // A 19-character prefix compares unequal, so a length mismatch never passes keys_equal.
  EXPECT_FALSE(keys_equal(a, a.substr(0, 19)));
}

TEST(Router, DropsMessagesWithoutTheRightKeyOrFromOtherContent) {
  Router router = make_router();
  Answers answers;
  // Each text lacks a usable key, repeats the key field, has no id, is not JSON, or nests 200
  // levels without a key; none of them may produce any answer.
  const std::vector<std::string> dropped = {
      message("echo", Json::object(), "wrong-key-wrong-key!"),
      message("echo", Json::object(), Json(nullptr)),
      message("echo", Json::object(), Json::array({kKey})),
      dump_compact(Json{{"cmd", "echo"}, {"args", Json::object()}, {"id", 1}}),
      R"({"cmd":"echo","key":")" + kKey + R"(","key":")" + kKey + R"(","id":1})",  // repeated key
      R"({"cmd":"echo","key":")" + kKey + R"("})",                                  // no id to answer
      "not json",
      std::string(200, '[') + std::string(200, ']'),
  };
  for (const auto& text : dropped) router.receive(text, "app://localhost", true, "main", answers.deliver());
  // The right key arriving with the origin flag false is also dropped unanswered.
  router.receive(message("echo"), "https://elsewhere.example", false, "main", answers.deliver());
  EXPECT_TRUE(answers.got.empty());

  router.receive(message("echo", Json{{"a", 1}}), "app://localhost", true, "main", answers.deliver());
  ASSERT_EQ(answers.got.size(), 1u);
  // The id comes back exactly as the page sent it.
  EXPECT_EQ(answers.got[0].first, 1);
  EXPECT_EQ(*answers.got[0].second, (Json{{"a", 1}}));
}

// A call with the right key and an id is answered even when the rest cannot be read, and half an
// emoji (what the page's JSON.stringify writes for it) reads as U+FFFD.
TEST(Router, AnswersEveryCallThatNamesItsId) {
  Router router = make_router();
  Answers answers;
  // The key is dumped as a JSON string, which puts the quotes around it.
  const std::string key = dump_compact(Json(kKey));
  // args nest 200 levels deep, past the parser's recursion limit; the call is still answered with
  // an error because its key and id were readable.
  router.receive(R"({"cmd":"echo","key":)" + key + R"(,"id":7,"args":)" + std::string(200, '[') +
                     std::string(200, ']') + "}",
                 "app://localhost", true, "main", answers.deliver());
  router.receive(R"({"key":)" + key + R"(,"id":8,"args":{}})", "app://localhost", true, "main", answers.deliver());
  router.receive(R"({"cmd":"echo","key":)" + key + R"(,"id":9,"args":{"a":"Caf\ud83c"}})", "app://localhost", true,
                 "main", answers.deliver());
  ASSERT_EQ(answers.got.size(), 3u);
  EXPECT_EQ(answers.got[0].first, 7);
  EXPECT_TRUE(answers.got[0].second.error().starts_with("invalid call: recursion limit exceeded"))
      << answers.got[0].second.error();
  EXPECT_EQ(answers.got[1].first, 8);
  EXPECT_EQ(answers.got[1].second.error(), "invalid call: no command name");
  EXPECT_EQ(answers.got[2].first, 9);
  EXPECT_EQ(*answers.got[2].second, (Json{{"a", "Caf\xEF\xBF\xBD"}}));
}

TEST(Router, AnswersEachNameAsTheBridgeDoes) {
  Router router = make_router();
  struct Case {
    std::string cmd;
    CommandResult expected;
  };
  // "plugin:window" without a "|" is looked up as a whole name and is not found, while an unknown
  // plugin gets the different "plugin deep-link not found" wording.
  const std::vector<Case> cases = {
      {"nope", std::unexpected(std::string("Command nope not found"))},
      {"Echo", std::unexpected(std::string("Command Echo not found"))},
      {"plugin:window|minimize", Json("minimized")},
      {"plugin:window|set_title", std::unexpected(std::string("Command plugin:window|set_title not allowed by ACL"))},
      {"plugin:deep-link|register", std::unexpected(std::string("plugin deep-link not found"))},
      {"plugin:tray|new", std::unexpected(std::string("Command plugin:tray|new is not supported by this shell"))},
      {"plugin:window", std::unexpected(std::string("Command plugin:window not found"))},
  };
  for (const auto& c : cases) {
    // A fresh Answers for each case keeps got[0] that case's own answer.
    Answers answers;
    router.receive(message(c.cmd), "app://localhost", true, "main", answers.deliver());
    ASSERT_EQ(answers.got.size(), 1u) << c.cmd;
    EXPECT_EQ(answers.got[0].second, c.expected) << c.cmd;
  }
  // Another window has no grant.
  Answers other;
  // Window "second" is not in capability.windows, so even the granted command is refused.
  router.receive(message("plugin:window|minimize"), "app://localhost", true, "second", other.deliver());
  ASSERT_EQ(other.got.size(), 1u);
  EXPECT_EQ(other.got[0].second.error(), "Command plugin:window|minimize not allowed by ACL");
}

TEST(Router, ByteCallsReachTheHandlerAsBytes) {
  Router router = make_router();
  Answers answers;
  // A "bytes" field replaces "args", and the id may be a string.
  std::string text = dump_compact(Json{{"cmd", "echo"}, {"bytes", "AQID"}, {"key", kKey}, {"id", "x"}});
  router.receive(text, "app://localhost", true, "main", answers.deliver());
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].first, "x");
  EXPECT_EQ(*answers.got[0].second, "bytes");
}

TEST(Router, AsyncPluginCommandsAnswerFromTheirTaskEachOnce) {
  Answers answers;
  Capability capability;
  capability.windows = {"main"};
  capability.grant("slow", "wait");
  Router router(kKey, capability);
  CommandTable slow;
  // A call with `ms` 0 holds its task until call 2 has been answered, so the order of the answers
  // shows that the calls ran side by side whatever the machine's load.
  slow.add("wait", CommandMode::Async, [&answers](const Args& args) -> CommandResult {
    // A non-u32 "ms" returns the args error at once; id 3 expects that message.
    TARNEL_TRY(ms, args.u32("ms"));
    if (ms != 0) return Json(ms);
    // Call 1 sleeps on Answers' own mutex until id 2 is delivered; if the calls ran one after
    // another it would time out and answer "never saw 2".
    std::unique_lock lock(answers.mutex);
    bool seen = answers.changed.wait_for(lock, std::chrono::seconds(60), [&] {
      return std::ranges::any_of(answers.got, [](const auto& got) { return got.first == 2; });
    });
    return Json(seen ? "held until 2" : "never saw 2");
  });
  router.add_plugin("slow", std::move(slow));
  router.receive(message("plugin:slow|wait", Json{{"ms", 0}}, kKey, 1), "app://localhost", true, "main",
                 answers.deliver());
  router.receive(message("plugin:slow|wait", Json{{"ms", 1}}, kKey, 2), "app://localhost", true, "main",
                 answers.deliver());
  router.receive(message("plugin:slow|wait", Json{{"ms", "x"}}, kKey, 3), "app://localhost", true, "main",
                 answers.deliver());
  ASSERT_TRUE(answers.wait_for(3));
  std::lock_guard lock(answers.mutex);
  ASSERT_EQ(answers.got.size(), 3u);
  std::map<int, CommandResult> by_id;
  // Answers arrive in any order, so they are keyed by id before checking.
  for (auto& [id, result] : answers.got) by_id.emplace(id.get<int>(), result);
  EXPECT_EQ(*by_id.at(1), "held until 2");
  EXPECT_EQ(*by_id.at(2), 1);
  EXPECT_EQ(by_id.at(3).error(), "invalid args `ms` for command `wait`: invalid type: string \"x\", expected u32");
}

// Values reach the page inside one string literal that the page parses: never as script source.
TEST(Scripts, CarryValuesAsJsonTextNeverAsCode) {
  // The reply text is passed as a single JSON string argument to __answer, guarded by a check that
  // window.__TARNEL__ exists; the object keys come out sorted, with "__proto__" before "a".
  EXPECT_EQ(settle_script(7, Json{{"a", "</script>"}, {"__proto__", 1}}),
            R"(window.__TARNEL__&&window.__TARNEL__.__answer(7,"[true,{\"__proto__\":1,\"a\":\"</script>\"}]");)");
  // A string id "k" is quoted, and the error text is escaped twice: once inside the reply and once
  // inside the literal.
  EXPECT_EQ(settle_script("k", std::unexpected(std::string("bad \"quote\"\n\u2028"))),
            "window.__TARNEL__&&window.__TARNEL__.__answer(\"k\",\"[false,\\\"bad \\\\\\\"quote\\\\\\\"\\\\n\u2028\\\"]\");");
}

TEST(EventHub, DeliversOnlyListenedEventsInOrderAndBatched) {
  EventHub hub;
  std::vector<std::function<void()>> posted;
  std::vector<std::string> scripts;
  // connect takes a post function (delay, work) and a run-script function (script, done); here the
  // done callback is ignored.
  hub.connect([&](std::chrono::milliseconds, std::function<void()> work) { posted.push_back(std::move(work)); },
              [&](std::string script, std::function<void()>) { scripts.push_back(std::move(script)); });
  hub.emit("launch-log", Json{{"line", "dropped"}});
  EXPECT_TRUE(posted.empty());
  hub.listen("launch-log");
  // Listens are counted, so two unlisten calls are needed below before the name stops being
  // listened.
  hub.listen("launch-log");
  hub.emit("launch-log", Json{{"line", 1}});
  // "other" is not yet listened, so only its later payload 2 reaches the page.
  hub.emit("other", 0);
  hub.emit("launch-log", Json{{"line", "');alert(1);('"}});
  hub.listen("other");
  hub.emit("other", 2);
  hub.emit("launch-log", Json{{"line", 3}});
  ASSERT_EQ(posted.size(), 1u);  // one delivery for everything queued meanwhile
  posted[0]();
  ASSERT_EQ(scripts.size(), 1u);
  // Data for the page's bridge, not script source.
  EXPECT_EQ(*parse_json(scripts[0]),
            Json::parse(R"(["launch-log",[{"line":1},{"line":"');alert(1);('"}],"other",[2],"launch-log",[{"line":3}]])"));
  hub.unlisten("launch-log");
  EXPECT_TRUE(hub.is_listened("launch-log"));
  hub.unlisten("launch-log");
  EXPECT_FALSE(hub.is_listened("launch-log"));
  hub.listen("x");
  // Clears every listen count at once, whatever the counts are.
  hub.forget_listeners();
  EXPECT_FALSE(hub.is_listened("x"));
}

}  // namespace
}  // namespace tarnel::shell
