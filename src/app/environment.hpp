#pragma once
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace tarnel {

// What the launcher takes from its environment, read once at start-up and passed on to the
// subsystems that need it.
struct Environment {
  std::optional<std::string> java_home;  // JAVA_HOME as set (empty counts as unset later)
};

Environment read_environment();

// Where bare program names are looked up: PATH (the system's usual folders when it is unset).
// Handed to the platform once at start-up.
platform::ProgramSearch read_program_search();

#ifdef TARNEL_TEST_HOOKS
// Test-hook builds only: points the shared HTTPS client at the loopback fakes named by
// TARNEL_TEST_CONNECT_TO (comma-separated "host:port:127.0.0.1:port") and TARNEL_TEST_CA_FILE.
void apply_http_test_hooks_from_environment();
#endif

}  // namespace tarnel
