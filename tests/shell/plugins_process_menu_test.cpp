/*
 * Tests the process, menu and http plugins against a fake host: each plugin registers its commands
 * into a CommandTable, and run() calls them by name. The fake host throws ExitCalled in place of
 * ending the process, counts restarts, and records emitted events and exit hooks, so every effect
 * can be checked inside the test.
 */
#include "plugins_support.hpp"
#include "shell/plugins/app_menu.hpp"
#include "shell/plugins/http_plugin.hpp"
#include "shell/plugins/process.hpp"

using namespace tarnel;
using namespace tarnel::shell;
using namespace tarnel::shell::plugins;
using plugins_test::FakeHost;

namespace {

// Wraps a plain JSON object into a CallPayload, so tests call commands with JSON alone.
CommandResult run(CommandTable& table, const std::string& name, Json args = Json::object()) {
  return table.find(name)->run(Args(name, CallPayload{args}));
}

TEST(ProcessPluginTest, ExitEndsWithTheGivenCode) {
  FakeHost host;
  ProcessPlugin plugin;
  ASSERT_TRUE(plugin.setup(host));
  CommandTable table;
  plugin.commands(table);
  // exit never returns normally: a missing code means 0, and a negative code passes through as
  // given.
  for (auto [args, code] : {std::pair{Json{{"code", 3}}, 3}, {Json::object(), 0}, {Json{{"code", -1}}, -1}}) {
    try {
      (void)run(table, "exit", args);
      ADD_FAILURE() << "exit returned";
    } catch (const plugins_test::ExitCalled& e) {
      EXPECT_EQ(e.code, code);
    }
  }
  // A string code is refused as bad args, not converted.
  auto bad = run(table, "exit", {{"code", "3"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid args `code` for command `exit`: ")) << bad.error();
}

TEST(ProcessPluginTest, RestartRunsTheExitHooksFirst) {
  FakeHost host;
  ProcessPlugin plugin;
  ASSERT_TRUE(plugin.setup(host));
  CommandTable table;
  plugin.commands(table);
  bool released = false;
  // The hook registered before restart must have run by the time restart returns.
  host.on_exit([&] { released = true; });
  ASSERT_TRUE(run(table, "restart"));
  EXPECT_EQ(host.restarts, 1);
  EXPECT_TRUE(released);
}

TEST(AppMenuTest, OnlyTheApplicationItemCarriesAnAccelerator) {
  auto menu = standard_app_menu("Tarnel Launcher", MenuItem{"preferences", "Settings\u2026", "CmdOrCtrl+,", false, {}});
  ASSERT_EQ(menu.items.size(), 3u);
  EXPECT_EQ(menu.items[0].label, "Tarnel Launcher");
  EXPECT_EQ(menu.items[1].label, "Edit");
  EXPECT_EQ(menu.items[2].label, "Window");
  // The third entry of the application submenu is the preferences item that was passed in.
  EXPECT_EQ(menu.items[0].children[2].id, "preferences");
  std::vector<std::string> bound;
  for (const auto& sub : menu.items)
    for (const auto& item : sub.children)
      if (!item.accelerator.empty()) bound.push_back(item.id);
  EXPECT_EQ(bound, std::vector<std::string>{"preferences"});
}

TEST(AppMenuTest, ListenerEmitsOnlyForTheExactId) {
  FakeHost host;
  auto listener = emit_on_menu_item(host, "preferences", "menu:preferences");
  // Only the exact id emits; a different case, a trailing space or another id does not. The event
  // carries null.
  for (auto id : {"preferences", "Preferences", "preferences ", "quit"}) listener(id);
  auto events = host.events_named("menu:preferences");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, Json(nullptr));
  EXPECT_TRUE(apply_system_backdrop(host));
}

TEST(HttpPluginTest, SendingAndReadingRunOffTheUiThread) {
  FakeHost host;
  HttpPlugin plugin(FetchOptions{*FetchScope::compile({"https://*/i/*"})});
  ASSERT_TRUE(plugin.setup(host));
  CommandTable table;
  plugin.commands(table);
  // fetch and the two cancels run Sync; send and read_body, which wait on the network, run Async.
  EXPECT_EQ(table.find("fetch")->mode, CommandMode::Sync);
  EXPECT_EQ(table.find("fetch_send")->mode, CommandMode::Async);
  EXPECT_EQ(table.find("fetch_read_body")->mode, CommandMode::Async);
  EXPECT_EQ(table.find("fetch_cancel")->mode, CommandMode::Sync);
  EXPECT_EQ(table.find("fetch_cancel_body")->mode, CommandMode::Sync);
  auto refused = run(table, "fetch", {{"clientConfig", {{"url", "https://cdn.example/x.jar"}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "url not allowed on the configured scope: https://cdn.example/x.jar");
}

}  // namespace
