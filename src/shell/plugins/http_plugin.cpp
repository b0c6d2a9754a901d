#include "shell/plugins/http_plugin.hpp"

#include <cstdlib>

#include "shell/plugins/updater.hpp"

namespace tarnel::shell::plugins {

HttpPlugin::HttpPlugin(FetchOptions options) : options_(std::move(options)) {}

Result<void> HttpPlugin::setup(PluginHost&) {
  bridge_ = std::make_unique<FetchBridge>(std::move(options_));
  return {};
}

void HttpPlugin::commands(CommandTable& table) {
  auto* bridge = bridge_.get();
  table.add("fetch", CommandMode::Sync, [bridge](const Args& args) { return bridge->fetch_command(args); });
  table.add("fetch_send", CommandMode::Async, [bridge](const Args& args) { return bridge->send_command(args); });
  table.add("fetch_read_body", CommandMode::Async,
            [bridge](const Args& args) { return bridge->read_body_command(args); });
  table.add("fetch_cancel", CommandMode::Sync, [bridge](const Args& args) { return bridge->cancel_command(args); });
  table.add("fetch_cancel_body", CommandMode::Sync,
            [bridge](const Args& args) { return bridge->cancel_body_command(args); });
}

#ifdef TARNEL_TEST_HOOKS
namespace {

std::vector<std::string> connect_to_from_environment() {
  std::vector<std::string> out;
  const char* value = std::getenv("TARNEL_TEST_CONNECT_TO");
  std::string text = value ? value : "";
  std::size_t start = 0;
  while (start < text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

void apply_test_hooks_from_environment(FetchOptions& options) {
  options.connect_to = connect_to_from_environment();
  options.ca_file = environment("TARNEL_TEST_CA_FILE");
}

void apply_test_hooks_from_environment(UpdaterOptions& options) {
  options.connect_to = connect_to_from_environment();
  options.ca_file = environment("TARNEL_TEST_CA_FILE");
}
#endif

}  // namespace tarnel::shell::plugins
