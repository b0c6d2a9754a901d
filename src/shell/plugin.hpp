#pragma once
// Plugins of the shell.
//
// A plugin is a named set of commands that the page reaches as "plugin:<name>|<command>", after
// the shell has checked the capability grant (window label and local content). Each plugin:
//
//   class MyPlugin final : public tarnel::shell::Plugin {
//    public:
//     std::string_view name() const override { return "my-plugin"; }
//     tarnel::Result<void> setup(tarnel::shell::PluginHost& host) override {
//       host_ = &host;                      // lives as long as the application
//       return {};                          // a failure ends start-up with exit code 101
//     }
//     void commands(tarnel::CommandTable& table) override {
//       table.add("get_current", tarnel::CommandMode::Sync,
//                 [this](const tarnel::Args& args) -> tarnel::CommandResult { ... });
//     }
//   };
//
// - `setup` runs on the UI thread while the application is built, in registration order, after
//   the shell's own plugins and before the event loop runs or any window exists. A plugin that
//   must end the process there (a second start that handed its command line over) calls
//   `host.exit(0)`.
// - `commands` is called once, right after a successful `setup`. The command functions are the
//   same `tarnel::CommandFn` as the application's: a Sync command runs on the UI thread and its
//   result is the answer; an Async one runs as a detached task on `tarnel::Runtime::shared()`
//   and reads its own arguments there. A thrown exception is answered as "<command>: <what>".
//   Argument messages come from `tarnel::Args` ("invalid args `{}` for command `{}`: {}", with
//   the command name without the plugin prefix).
// - Events for the page: `host.events().emit(name, payload)` from any thread; the page gets them
//   only while it listens to that name (nothing is buffered). Order is kept per calling thread.
// - Work for the UI thread (window calls, GTK state): `host.post_to_ui(fn)` from any thread.
// - Windows: `host.window("main")` (null before the window exists and after it is gone; the
//   pointer is only valid on the UI thread, during the current callback).
// - Resources (handles the page holds by id, closed by "plugin:resources|close" {rid}):
//   `host.resources().add(std::make_shared<MyResource>())` answers the id to hand to the page;
//   `host.resources().get<MyResource>(rid)` finds it again from any thread.
// - `host.on_exit(fn)` registers a function that runs on the UI thread before the process ends
//   through `host.exit`/`host.restart` or by closing the last window (release locks, sockets).
// - `host.restart()` runs the exit functions, starts the program again with its original
//   arguments and ends this process with code 0. When the new process cannot be started, the
//   functions registered with `host.on_restart_failed(fn)` run (take back the lock or socket an
//   exit function gave up), the exit functions stay registered and the restart fails.
// - `host.arguments()` is the process's command line (argv[0] first).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/command.hpp"
#include "core/events.hpp"

namespace tarnel::shell {

// The eight edges and corners a resize drag starts from: "North", "South", "East", "West",
// "NorthEast", "NorthWest", "SouthEast", "SouthWest".
enum class ResizeEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };
std::optional<ResizeEdge> parse_resize_edge(std::string_view text);

// One window of the application. Only used on the UI thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void unminimize() = 0;
  virtual void set_focus() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_decorated() const = 0;
  virtual std::string title() const = 0;
  // In logical pixels.
  virtual std::pair<int, int> inner_size() const = 0;
  virtual void close() = 0;
  // Both use the pointer press that the page is handling now; they fail when there is none.
  virtual Result<void> start_dragging() = 0;
  virtual Result<void> start_resize_dragging(ResizeEdge edge) = 0;
};

// Something the page holds by id; dropped when the page closes it.
class Resource {
 public:
  virtual ~Resource() = default;
  // Called once when the resource is closed (not when the process ends).
  virtual void close() {}
};

// Resource ids for the page, shared by every plugin. Thread-safe.
class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> find(std::uint32_t rid) const;
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(find(rid));
  }
  // Removes and closes the resource; false when there is none of that id.
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Resource>> entries_;
  std::uint32_t next_ = 1;
};

// What the shell offers a plugin. Lives as long as the application.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  virtual EventSink& events() = 0;
  virtual ResourceTable& resources() = 0;
  virtual void post_to_ui(std::function<void()> work) = 0;
  virtual Window* window(std::string_view label) = 0;
  virtual const std::vector<std::string>& arguments() const = 0;
  virtual void on_exit(std::function<void()> hook) = 0;
  virtual void on_restart_failed(std::function<void()> hook) = 0;
  [[noreturn]] virtual void exit(int code) = 0;
  // Fails (and keeps running) when the new process cannot be started.
  virtual Result<void> restart() = 0;
};

// The functions registered with `on_exit` and `on_restart_failed`, and the order an end or a
// restart runs them in. Used on the UI thread.
class ExitHooks {
 public:
  void add(std::function<void()> hook) { exit_.push_back(std::move(hook)); }
  void add_restart_failed(std::function<void()> hook) { restart_failed_.push_back(std::move(hook)); }
  // Runs every exit function once (the process ends).
  void run_for_exit();
  // Runs every exit function, then `start`. When `start` fails, every restart-failed function
  // runs and all stay registered for the real end; the failure is the answer.
  Result<void> run_for_restart(const std::function<Result<void>()>& start);

 private:
  std::vector<std::function<void()>> exit_;
  std::vector<std::function<void()>> restart_failed_;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual Result<void> setup(PluginHost&) { return {}; }
  virtual void commands(CommandTable& table) = 0;
};

}  // namespace tarnel::shell
