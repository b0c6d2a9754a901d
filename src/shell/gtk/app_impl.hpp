// What the application holds while it runs: the builder's parts, the router, the windows and the
// web context. Shared by the files of the GTK shell only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/gtk/replies.hpp"
#include "shell/gtk/shell_window.hpp"
#include "shell/invoke_key.hpp"

namespace tarnel::shell {

struct AppBuilder::Parts {
  std::vector<std::string> arguments;
  std::string key = make_invoke_key();
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  InvokeHandler handler;
  MenuBuilder menu_builder;
  std::vector<MenuListener> menu_listeners;
  EventHub events;
};

struct App::Impl {
  explicit Impl(std::unique_ptr<AppBuilder::Parts> taken) : parts(std::move(taken)), replies(parts->events) {}

  App* self = nullptr;
  std::unique_ptr<AppBuilder::Parts> parts;
  ShellContext context;
  std::unique_ptr<Router> router;
  std::unique_ptr<AssetServer> assets;
  ResourceTable resources;
  ExitHooks exit_hooks;
  Menu menu;
  GtkAccelGroup* accelerators = nullptr;
  WebKitWebContext* web_context = nullptr;
  bool automation = false;
  // Test-hook builds: a script of the test's own run in the main window's page once it loaded
  // (`--page-script=FILE`), so a test can drive the page without automation attached.
  std::string page_script;
  bool windows_created = false;
  std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows;
  ReplyQueue replies;

  Result<void> create_windows();
  void install_accelerators();
  void window_gone(const std::string& label);
  [[noreturn]] void end(int code);
  GtkShellWindow* main_window() {
    auto it = windows.find("main");
    return it == windows.end() ? nullptr : it->second.get();
  }
};

}  // namespace tarnel::shell
