/*
 * Reads the launcher's settings from process environment variables once and hands them on.
 * variable wraps getenv and keeps an unset variable (nullopt) apart from one set but empty.
 * read_environment fills an Environment from it; in test-hook builds, TARNEL_TEST_* variables then
 * override or add to its fields. read_program_search and configure_shared_http_client pass parts
 * of that state to the platform and the shared HTTP client.
 */
#include "app/environment.hpp"

#include <chrono>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/text.hpp"

namespace tarnel {
namespace {

// Copies the value into an owned string; an unset variable gives nullopt, while one set to ""
// gives an empty string.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool set_and_not_empty(const char* name) {
  auto value = variable(name);
  return value && !value->empty();
}

#ifdef TARNEL_TEST_HOOKS
// The comma-separated items with blanks trimmed; empty items are dropped.
std::vector<std::string> comma_list(std::string_view rest) {
  std::vector<std::string> items;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    // substr(0, npos) takes the whole remainder as the last item, so " a:1 , ,b" yields "a:1" and
    // "b".
    std::string_view item = trim(rest.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return items;
}

void read_test_hooks(Environment& environment) {
  if (auto list = variable("TARNEL_TEST_CONNECT_TO")) environment.http_test_hooks.connect_to = comma_list(*list);
  if (auto ca = variable("TARNEL_TEST_CA_FILE")) environment.http_test_hooks.ca_file = *ca;
  if (auto key = variable("TARNEL_TEST_UPDATE_PUBKEY"); key && !key->empty()) environment.update_public_key = *key;
  if (auto proxy = variable("TARNEL_TEST_WEB_PROXY")) environment.web_test_hooks.proxy = *proxy;
  if (auto certificate = variable("TARNEL_TEST_WEB_CERT")) environment.web_test_hooks.certificate_file = *certificate;
  for (const auto& route : environment.http_test_hooks.connect_to) {
    environment.web_test_hooks.hosts.push_back(route.substr(0, route.find(':')));
  }
  if (auto stall = variable("TARNEL_TEST_STALL_SECONDS")) {
    // atoi yields 0 for text that is not a number and stops at the first non-digit ("5s" gives 5);
    // zero or negative values leave stall_limit unset.
    int seconds = std::atoi(stall->c_str());
    if (seconds > 0) environment.http_test_hooks.stall_limit = std::chrono::seconds(seconds);
  }
  if (auto wait = variable("TARNEL_TEST_CREDENTIAL_WAIT_MS")) {
    unsigned ms = 0;
    auto [end, error] = std::from_chars(wait->data(), wait->data() + wait->size(), ms);
    // Only a value that is all digits and fits an unsigned is taken; "250ms", "" or an overflow
    // keeps the default wait.
    if (error == std::errc() && end == wait->data() + wait->size()) {
      environment.credential_store_wait = std::chrono::milliseconds(ms);
    }
  }
}
#endif

}  // namespace

Environment read_environment() {
  Environment environment;
  environment.java_home = variable("JAVA_HOME");
  environment.data_dir = config::resolve_data_dir();
  environment.sandboxed = set_and_not_empty("FLATPAK_ID") || set_and_not_empty("SNAP");
  environment.proxy = http::ProxySettings::from(variable);
#ifdef TARNEL_TEST_HOOKS
  read_test_hooks(environment);
#endif
  return environment;
}

platform::ProgramSearch read_program_search() {
  auto path = variable("PATH");
  return path ? platform::ProgramSearch::from_path_list(*path) : platform::ProgramSearch::system_default();
}

void configure_shared_http_client(const Environment& environment) {
  http::use_proxy_settings(environment.proxy);
#ifdef TARNEL_TEST_HOOKS
  const http::TestHooks& hooks = environment.http_test_hooks;
  // With no route, no CA file and no stall limit, the client gets no test hooks at all.
  if (hooks.connect_to.empty() && hooks.ca_file.empty() && !hooks.stall_limit) return;
  http::set_test_hooks(hooks);
#endif
}

}  // namespace tarnel
