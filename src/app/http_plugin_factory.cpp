#include <filesystem>
#include <string>

#include "config/application_context.hpp"
#include "config/identity.hpp"
#include "app/run.hpp"
#include "platform/paths.hpp"
#include "shell/plugins/http_plugin.hpp"

namespace tarnel {
namespace {

// The host (and port) of the home origin, which the maker's rows of the fetch scope name.
std::string home_host() {
  std::string origin = config::home_origin();
  auto start = origin.find("://");
  return start == std::string::npos ? origin : origin.substr(start + 3);
}

std::filesystem::path local_folder() {
  auto local = platform::local_data_folder();
  return local ? *local / std::string(config::identifier) : std::filesystem::path();
}

}  // namespace

// The fetch bridge limited to the scope of its first command (all five carry the same patterns).
Result<std::unique_ptr<shell::Plugin>> make_http_plugin(const Environment& environment) {
  config::HttpUrlScope scopes = config::http_url_scope(home_host());
  shell::plugins::FetchOptions options;
  if (const config::UrlScope* scope = scopes.find(1)) {
    auto compiled = shell::plugins::FetchScope::compile(scope->allow, scope->deny);
    if (!compiled) return std::unexpected(compiled.error());
    options.scope = std::move(*compiled);
  }
  if (auto folder = local_folder(); !folder.empty()) options.cookie_jar = folder / ".cookies";
  options.proxy = environment.proxy;
#ifdef TARNEL_TEST_HOOKS
  options.connect_to = environment.http_test_hooks.connect_to;
  options.ca_file = environment.http_test_hooks.ca_file;
  if (environment.http_test_hooks.stall_limit) options.idle_limit = *environment.http_test_hooks.stall_limit;
#endif
  return std::unique_ptr<shell::Plugin>(std::make_unique<shell::plugins::HttpPlugin>(std::move(options)));
}

}  // namespace tarnel
