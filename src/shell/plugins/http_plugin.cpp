/*
 * Exposes the fetch bridge as five page commands. setup builds the bridge by moving the options
 * out of the plugin, and commands binds each name to that bridge, so commands must run after
 * setup.
 */
#include "shell/plugins/http_plugin.hpp"

namespace tarnel::shell::plugins {

HttpPlugin::HttpPlugin(FetchOptions options) : options_(std::move(options)) {}

Result<void> HttpPlugin::setup(PluginHost&) {
  bridge_ = std::make_unique<FetchBridge>(std::move(options_));
  return {};
}

void HttpPlugin::commands(CommandTable& table) {
  auto* bridge = bridge_.get();
  table.add("fetch", CommandMode::Sync, [bridge](const Args& args) { return bridge->fetch_command(args); });
  // Sending and reading a body can block until data arrives, so these run as Async commands;
  // creating and canceling return at once.
  table.add("fetch_send", CommandMode::Async, [bridge](const Args& args) { return bridge->send_command(args); });
  table.add("fetch_read_body", CommandMode::Async,
            [bridge](const Args& args) { return bridge->read_body_command(args); });
  table.add("fetch_cancel", CommandMode::Sync, [bridge](const Args& args) { return bridge->cancel_command(args); });
  table.add("fetch_cancel_body", CommandMode::Sync,
            [bridge](const Args& args) { return bridge->cancel_body_command(args); });
}

}  // namespace tarnel::shell::plugins
