/*
 * Assembles and runs the launcher application. run reads the environment, configures the shared
 * HTTP client, and registers plugins, managed state and the command dispatcher on a
 * shell::AppBuilder. It then builds the application context on a large-stack thread, builds the
 * app and enters its event loop. The second-instance callback reaches the deep-link plugin and the
 * built app through a shared SecondInstanceTarget that run fills in as each one exists. Every
 * fatal error goes through fail, which prints one line and exits with 101.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "config/application_context.hpp"
#include "config/identity.hpp"
#include "net/http_client.hpp"
#include "app/application.hpp"
#include "app/environment.hpp"
#include "app/invoke_handler.hpp"
#include "platform/credentials.hpp"
#include "platform/paths.hpp"
#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/plugins/app_menu.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/http_plugin.hpp"
#include "shell/plugins/process.hpp"
#include "shell/plugins/single_instance.hpp"
#include "shell/plugins/updater.hpp"

namespace tarnel {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kFailureExit = 101;

// std::_Exit runs no destructors or atexit handlers and flushes no streams, so stderr is flushed
// first.
[[noreturn]] void fail(const std::string& line) {
  std::cerr << line << std::endl;
  std::fflush(stderr);
  std::_Exit(kFailureExit);
}

struct ContextJob {
  std::optional<config::ApplicationContext> context;
  std::string error;
};

// Catches std::exception inside the thread so that the message reaches the waiting caller through
// job instead of escaping the thread's start routine.
void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = config::generate_context();
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
config::ApplicationContext generate_context_on_large_stack() {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int rc = pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread{};
  // The thread is created only if the 8 MiB stack size was accepted; either failure ends the
  // process on the next check.
  if (rc == 0) rc = pthread_create(&thread, &attributes, build_context, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) fail("unable to create thread with 8MiB stack: " + platform::os_error_text(rc));
  // job lives in this stack frame, so the thread must be joined before job is read or returned.
  pthread_join(thread, nullptr);
  if (!job.context) fail("failed to build the application context: " + job.error);
  return std::move(*job.context);
}

shell::WindowSpec window_spec(const config::MainWindowConfig& window) {
  shell::WindowSpec spec;
  spec.label = window.label;
  spec.url = window.url;
  spec.title = window.title;
  spec.width = window.width;
  spec.height = window.height;
  spec.min_width = window.min_width;
  spec.min_height = window.min_height;
  spec.decorations = window.decorations;
  spec.transparent = window.transparent;
  spec.resizable = window.resizable;
  spec.visible = window.visible;
  spec.focus = window.focus;
  return spec;
}

shell::Capability capability(const config::CapabilityGrant& grant) {
  shell::Capability out;
  out.windows = grant.windows;
  out.local_only = grant.local_only;
  for (const auto& command : grant.commands) out.grant(command.plugin, command.command);
  return out;
}

shell::ShellContext shell_context(const config::ApplicationContext& context) {
  shell::ShellContext out;
  out.info = {context.config.product_name, context.config.version.to_string(), context.config.identifier};
  for (const auto& window : context.config.windows) out.windows.push_back(window_spec(window));
  out.content_security_policy = context.config.content_security_policy;
  out.capability = capability(context.grant);
  out.assets = shell::AssetServer::embedded();
  // An empty built-in script hash adds no entry.
  if (!shell::kMainScriptHash.empty()) out.script_hashes.emplace_back(shell::kMainScriptHash);
  // web_data_directory stays unset when there is no local data folder.
  if (auto local = platform::local_data_folder()) out.web_data_directory = *local / context.config.identifier;
  return out;
}

// What the second-instance callback needs; filled in once the application is built (the
// callback runs on the UI thread, inside the event loop).
struct SecondInstanceTarget {
  shell::PluginHost* host = nullptr;
  shell::plugins::DeepLinkPlugin* links = nullptr;
};

// When there is no runtime folder, folder stays empty and is still passed to the plugin.
std::unique_ptr<shell::Plugin> single_instance_plugin(std::shared_ptr<SecondInstanceTarget> target) {
  std::filesystem::path folder;
  if (auto runtime = platform::runtime_folder()) folder = *runtime;
  return std::make_unique<shell::plugins::SingleInstancePlugin>(
      folder, std::string(config::identifier),
      [target](const std::vector<std::string>& args, const std::string&) {
        // Calls that arrive before both pointers are set are dropped.
        if (target->host == nullptr || target->links == nullptr) return;
        shell::plugins::accept_second_instance(*target->host, *target->links, "main", args);
      });
}

std::unique_ptr<shell::Plugin> updater_plugin(const Environment& environment) {
  shell::plugins::UpdaterOptions options;
  options.endpoint = config::update_endpoint();
  options.pubkey = environment.update_public_key;
  options.current_version = std::string(config::version);
  return std::make_unique<shell::plugins::UpdaterPlugin>(std::move(options));
}

}  // namespace

void run(int argc, char** argv) {
  platform::set_program_search(read_program_search());
  // Read once and kept const; every plugin and the Application below read this same value.
  const Environment environment = read_environment();
  // The player's proxy, and in test-hook builds the loopback fakes, for the back end's own requests.
  configure_shared_http_client(environment);
  shell::AppBuilder builder(argc, argv);
  auto second_instance = std::make_shared<SecondInstanceTarget>();

  builder.plugin(single_instance_plugin(second_instance));
  builder.setup([](shell::App& app) { return shell::plugins::apply_system_backdrop(app); });
  auto deep_links = std::make_unique<shell::plugins::DeepLinkPlugin>(config::DeepLinkConfig{}.desktop_schemes);
  // The raw pointer must be taken before the unique_ptr is moved into the builder, because the
  // move leaves it null.
  second_instance->links = deep_links.get();
  builder.plugin(std::move(deep_links));
  builder.plugin(updater_plugin(environment));
  builder.plugin(std::make_unique<shell::plugins::ProcessPlugin>());
  auto http = make_http_plugin(environment);
  // A URL scope that fails to compile ends the process before any window is built.
  if (!http) fail("error while running the Tarnel Launcher: " + http.error());
  builder.plugin(std::move(*http));

  auto application = std::make_shared<Application>(
      builder.events(), platform::make_system_credential_store(std::string(config::identifier)), environment);
  // These are aliasing shared_ptrs: each points at a state inside the application yet shares the
  // application's ownership, so the state lives as long as the application does.
  builder.manage(std::shared_ptr<launch::LaunchState>(application, &application->launch_state()));
  builder.manage(std::shared_ptr<auth::AuthState>(application, &application->auth_state()));
  // The lambda holds the application by shared_ptr, which keeps its command table alive for every
  // call.
  builder.invoke_handler([application](shell::Call call, shell::Answer answer) {
    return invoke_handler(application->commands(), call.name, std::move(call.payload), std::move(answer));
  });

  builder.menu([] {
    return Result<shell::Menu>(shell::plugins::standard_app_menu(
        config::product_name, shell::MenuItem{"preferences", "Settings\u2026", "CmdOrCtrl+,"}));
  });
  builder.on_menu_event(shell::plugins::emit_on_menu_item(builder.events(), "preferences", "menu:preferences"));

  config::ApplicationContext context = generate_context_on_large_stack();

  shell::ShellContext shell = shell_context(context);
#ifdef TARNEL_TEST_HOOKS
  shell.web_test_hooks = environment.web_test_hooks;
#endif
  auto app = builder.build(std::move(shell));
  if (!app) fail("error while running the Tarnel Launcher: " + app.error());
  // Set once the app exists and before run starts its event loop, which is where the
  // second-instance callback runs.
  second_instance->host = app->get();
  (*app)->run();
}

}  // namespace tarnel
