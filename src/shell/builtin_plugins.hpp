#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "shell/events.hpp"
#include "shell/plugin.hpp"

namespace tarnel::shell {

struct AppInfo;

// The version of this shell, answered by "plugin:app|shell_version".
inline constexpr std::string_view shell_version = "1.0.0";

// The shell's own plugins that the page uses. The window commands act on the calling window,
// which `window` finds (null when it is gone).
CommandTable app_plugin_commands(const AppInfo& info);
CommandTable event_plugin_commands(EventHub& events);
CommandTable window_plugin_commands(std::function<Window*()> window);
CommandTable resources_plugin_commands(ResourceTable& resources);

// Names of the shell's built-in plugins (some have no commands here).
inline constexpr std::string_view builtin_plugin_names[] = {"app",   "event", "image",   "menu", "path",
                                                            "resources", "tray", "webview", "window"};

}  // namespace tarnel::shell
