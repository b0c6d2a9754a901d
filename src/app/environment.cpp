#include "app/environment.hpp"

#include <cstdlib>
#include <string_view>

#include "net/http_client.hpp"

namespace tarnel {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

Environment read_environment() { return Environment{.java_home = variable("JAVA_HOME")}; }

platform::ProgramSearch read_program_search() {
  auto path = variable("PATH");
  return path ? platform::ProgramSearch::from_path_list(*path) : platform::ProgramSearch::system_default();
}

#ifdef TARNEL_TEST_HOOKS
void apply_http_test_hooks_from_environment() {
  http::TestHooks hooks;
  if (auto list = variable("TARNEL_TEST_CONNECT_TO")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t' || item.back() == '\r' || item.back() == '\n'))
        item.remove_suffix(1);
      if (!item.empty()) hooks.connect_to.emplace_back(item);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (auto ca = variable("TARNEL_TEST_CA_FILE")) hooks.ca_file = *ca;
  if (hooks.connect_to.empty() && hooks.ca_file.empty()) return;
  http::set_test_hooks(std::move(hooks));
}
#endif

}  // namespace tarnel
