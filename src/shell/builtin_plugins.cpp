/*
 * Builds the shell's own plugin command tables for the Router. They cover fixed app facts, event
 * listen and emit over an EventHub, window operations on the calling window, and closing
 * resources. Every command is Sync and answers null or a small JSON value, with failures as error
 * strings. The event and resource tables hold references to the hub and table they get, which must
 * outlive them.
 */
#include "shell/builtin_plugins.hpp"

#include "core/text.hpp"
#include "shell/app.hpp"

namespace tarnel::shell {
namespace {

// The value is captured once, and every call answers it regardless of arguments.
CommandFn constant(Json value) {
  return [value = std::move(value)](const Args&) -> CommandResult { return value; };
}

// Runs `action` on the calling window, or fails when it is gone.
CommandFn on_window(const std::function<Window*()>& window, std::function<CommandResult(Window&, const Args&)> action) {
  // The window is looked up on every call rather than when the table is built. A window gone by
  // then fails with "window not found" and is never touched.
  return [window, action = std::move(action)](const Args& args) -> CommandResult {
    Window* target = window();
    if (target == nullptr) return std::unexpected(std::string("window not found"));
    return action(*target, args);
  };
}

}  // namespace

CommandTable app_plugin_commands(const AppInfo& info) {
  CommandTable table;
  table.add("name", CommandMode::Sync, constant(info.name));
  table.add("version", CommandMode::Sync, constant(info.version));
  table.add("identifier", CommandMode::Sync, constant(info.identifier));
  table.add("shell_version", CommandMode::Sync, constant(std::string(shell_version)));
  table.add("supports_multiple_windows", CommandMode::Sync, constant(false));
  return table;
}

CommandTable event_plugin_commands(EventHub& events) {
  CommandTable table;
  // EventHub counts listens per name and queues events only for names with a count above zero. The
  // page's bridge sends listen for a name's first listener and unlisten for its last.
  table.add("listen", CommandMode::Sync, [&events](const Args& args) -> CommandResult {
    TARNEL_TRY(name, args.string("event"));
    events.listen(name);
    return Json(nullptr);
  });
  table.add("unlisten", CommandMode::Sync, [&events](const Args& args) -> CommandResult {
    TARNEL_TRY(name, args.string("event"));
    events.unlisten(name);
    return Json(nullptr);
  });
  auto emit = [&events](const Args& args) -> CommandResult {
    TARNEL_TRY(name, args.string("event"));
    // A missing payload is emitted as null.
    Json payload = nullptr;
    if (auto given = args.any("payload")) payload = std::move(*given);
    events.emit(name, payload);
    return Json(nullptr);
  };
  table.add("emit", CommandMode::Sync, emit);
  // One page in one window: emitting to a target reaches the same page.
  table.add("emit_to", CommandMode::Sync, emit);
  return table;
}

CommandTable window_plugin_commands(std::function<Window*()> window) {
  CommandTable table;
  // Wraps a no-argument Window member function as a command that answers null. `op` is called on
  // whichever window the lookup finds.
  auto simple = [&](std::string name, void (Window::*op)()) {
    table.add(std::move(name), CommandMode::Sync, on_window(window, [op](Window& w, const Args&) -> CommandResult {
                (w.*op)();
                return Json(nullptr);
              }));
  };
  simple("minimize", &Window::minimize);
  simple("toggle_maximize", &Window::toggle_maximize);
  // Both names run the same toggle.
  simple("internal_toggle_maximize", &Window::toggle_maximize);
  simple("close", &Window::close);
  table.add("start_dragging", CommandMode::Sync, on_window(window, [](Window& w, const Args&) -> CommandResult {
              if (auto started = w.start_dragging(); !started) return std::unexpected(started.error());
              return Json(nullptr);
            }));
  table.add("start_resize_dragging", CommandMode::Sync,
            on_window(window, [](Window& w, const Args& args) -> CommandResult {
              TARNEL_TRY(text, args.string("value"));
              auto edge = parse_resize_edge(text);
              // An unknown edge name is an argument error that quotes the rejected text.
              if (!edge) return std::unexpected(args.invalid("value", "unknown variant `" + echoed(text) + "`"));
              if (auto started = w.start_resize_dragging(*edge); !started) return std::unexpected(started.error());
              return Json(nullptr);
            }));
  table.add("is_maximized", CommandMode::Sync, on_window(window, [](Window& w, const Args&) -> CommandResult {
              return Json(w.is_maximized());
            }));
  table.add("is_decorated", CommandMode::Sync, on_window(window, [](Window& w, const Args&) -> CommandResult {
              return Json(w.is_decorated());
            }));
  table.add("title", CommandMode::Sync, on_window(window, [](Window& w, const Args&) -> CommandResult {
              return Json(w.title());
            }));
  table.add("inner_size", CommandMode::Sync, on_window(window, [](Window& w, const Args&) -> CommandResult {
              auto [width, height] = w.inner_size();
              // Answers {"width": w, "height": h}.
              return Json{{"width", width}, {"height", height}};
            }));
  return table;
}

CommandTable resources_plugin_commands(ResourceTable& resources) {
  CommandTable table;
  table.add("close", CommandMode::Sync, [&resources](const Args& args) -> CommandResult {
    TARNEL_TRY(rid, args.u32("rid"));
    // When ResourceTable::close returns false, the id is reported back, for example "resource id 4
    // is invalid".
    if (!resources.close(rid)) return std::unexpected("resource id " + std::to_string(rid) + " is invalid");
    return Json(nullptr);
  });
  return table;
}

}  // namespace tarnel::shell
