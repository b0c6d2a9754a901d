#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "config/application_context.hpp"
#include "config/data_dir.hpp"
#include "net/http_client.hpp"
#include "platform/process.hpp"
#include "shell/app.hpp"

namespace tarnel {

// What the launcher takes from its environment, read once at start-up and passed on to the
// subsystems that need it.
struct Environment {
  std::optional<std::string> java_home;  // JAVA_HOME as set (empty counts as unset later)
  config::DataDir data_dir;              // resolved from XDG_DATA_HOME / HOME
  bool sandboxed = false;                // FLATPAK_ID or SNAP is set: the sandbox updates the launcher
  // The key update packages must be signed with: the built-in one, or in test-hook builds a
  // non-empty TARNEL_TEST_UPDATE_PUBKEY.
  std::string update_public_key = config::update_public_key();
  // The player's proxy (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY; no_proxy, NO_PROXY),
  // for the shared HTTPS client (and through it the updater) and the fetch bridge.
  http::ProxySettings proxy;
  // How long remove_all_data waits for the credential store once the files are gone; in
  // test-hook builds TARNEL_TEST_CREDENTIAL_WAIT_MS.
  std::chrono::milliseconds credential_store_wait{10000};
#ifdef TARNEL_TEST_HOOKS
  // Test-hook builds only: TARNEL_TEST_CONNECT_TO (comma-separated "host:port:127.0.0.1:port")
  // and TARNEL_TEST_CA_FILE, which point the shared HTTPS client, the fetch bridge and the
  // updater at the loopback fakes, and TARNEL_TEST_STALL_SECONDS, their limit of time without
  // a byte in place of 60 s.
  http::TestHooks http_test_hooks;
  // TARNEL_TEST_WEB_PROXY and TARNEL_TEST_WEB_CERT, for the web view's own requests; its hosts are
  // those of TARNEL_TEST_CONNECT_TO.
  shell::WebTestHooks web_test_hooks;
#endif
};

Environment read_environment();

// Where bare program names are looked up: PATH (the system's usual folders when it is unset).
// Handed to the platform once at start-up.
platform::ProgramSearch read_program_search();

// Hands the environment's proxy settings (and in test-hook builds its HTTPS test hooks) to the
// shared client, before its first request.
void configure_shared_http_client(const Environment& environment);

}  // namespace tarnel
