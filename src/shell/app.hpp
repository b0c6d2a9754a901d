#pragma once
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/command.hpp"
#include "shell/bridge.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/events.hpp"
#include "shell/menu.hpp"
#include "shell/plugin.hpp"

namespace tarnel::shell {

// A window to create when the event loop is ready.
struct WindowSpec {
  std::string label = "main";
  std::string url = "index.html";  // a page of the embedded files
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
};

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

#ifdef TARNEL_TEST_HOOKS
// Test-hook builds only: where the web view's own requests go. Beyond loopback, every request goes
// through `proxy` (the tests' proxy, which sends the fakes' names to the fakes and refuses the
// rest); the certificate in `certificate_file` is accepted for each of `hosts`.
struct WebTestHooks {
  std::string proxy;
  std::string certificate_file;
  std::vector<std::string> hosts;
};
#endif

// What the shell is built with.
struct ShellContext {
  AppInfo info;
  std::vector<WindowSpec> windows;
  std::string content_security_policy;
  Capability capability;
  std::span<const EmbeddedAssetEntry> assets;
  std::vector<std::string> script_hashes;
  // The web view's own data (storage, caches); kept apart from the application's data.
  std::filesystem::path web_data_directory;
#ifdef TARNEL_TEST_HOOKS
  WebTestHooks web_test_hooks;
#endif
};

class App;
using SetupHook = std::function<Result<void>(App&)>;

class AppBuilder {
 public:
  // Makes the invoke key. `argv` is kept for the plugins (arguments, restart).
  AppBuilder(int argc, char** argv);
  ~AppBuilder();
  AppBuilder(const AppBuilder&) = delete;
  AppBuilder& operator=(const AppBuilder&) = delete;

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& setup(SetupHook hook);
  // Each type once; a second state of the same type is a programming error and stops the shell.
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> state) {
    add_state(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(state)));
    return *this;
  }
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& menu(MenuBuilder builder);
  AppBuilder& on_menu_event(MenuListener listener);

  // The page's events; usable at once (events emitted before the page listens are dropped).
  EventSink& events();

  // Creates the event loop, builds the menu and sets up the shell's plugins, then the registered
  // ones in order. Fails with the cause (no display, a plugin's set-up).
  Result<std::unique_ptr<App>> build(ShellContext context);

 private:
  void add_state(std::type_index type, std::shared_ptr<void> state);
  friend class App;
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

class App : public PluginHost {
 public:
  ~App() override;
  // Runs the event loop: creates the windows, runs the setup hook, then carries every event.
  // The process ends when the last window is gone (exit code 0).
  [[noreturn]] void run();

  template <class T>
  T& state() {
    return *static_cast<T*>(find_state(std::type_index(typeid(T))));
  }

  // PluginHost
  EventSink& events() override;
  ResourceTable& resources() override;
  void post_to_ui(std::function<void()> work) override;
  Window* window(std::string_view label) override;
  const std::vector<std::string>& arguments() const override;
  void on_exit(std::function<void()> hook) override;
  void on_restart_failed(std::function<void()> hook) override;
  [[noreturn]] void exit(int code) override;
  Result<void> restart() override;

  struct Impl;

 private:
  friend class AppBuilder;
  explicit App(std::unique_ptr<Impl> impl);
  void* find_state(std::type_index type);
  Result<void> start_again();
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnel::shell
