/*
 * Builds the fixed command grant and the HTTP URL scopes the page runs under, and answers lookups
 * against them. resolved_capability_grant flattens the per-plugin table into GrantedCommand
 * entries, numbering the http plugin's commands 1 to 5 in table order. http_url_scope builds one
 * UrlScope for each of those numbers, each with the same allow list and an empty deny list. A
 * caller checks a page request with CapabilityGrant::allows, then takes an http command's scope_id
 * to HttpUrlScope::find to get the patterns its URL must match.
 */
#include "config/capability_grant.hpp"

#include <algorithm>
#include <array>

namespace tarnel::config {
namespace {

struct PluginCommands {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// The default permission set of every plugin in the capability, expanded, plus the five window
// permissions that the page's own title bar and resize borders need.
std::vector<PluginCommands> granted_plugin_commands() {
  // Every name here is a string literal with static storage, so string_views copied out of this
  // temporary vector stay valid after it is destroyed.
  return {
      {"app",
       {"name", "version", "identifier", "bundle_type", "shell_version", "supports_multiple_windows",
        "register_listener", "remove_listener"}},
      {"deep-link", {"get_current"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"http", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_app", "set_as_help_menu_for_app", "is_checked", "set_checked", "set_icon"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click", "set_icon_position"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {// the default set: queries and the maximize toggle
        "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
        "is_skip_taskbar", "title", "theme", "current_monitor", "primary_monitor", "monitor_from_point",
        "available_monitors", "cursor_position", "activity_name", "internal_toggle_maximize",
        // the five further permissions
        "close", "minimize", "toggle_maximize", "start_dragging", "start_resize_dragging"}},
  };
}

}  // namespace

// Linear scan in table order: answers the first entry matching both plugin and command, or nullptr
// when none does.
const GrantedCommand* CapabilityGrant::find(std::string_view plugin, std::string_view command) const {
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const GrantedCommand& c) { return c.plugin == plugin && c.command == command; });
  return it == commands.end() ? nullptr : &*it;
}

bool CapabilityGrant::allows(std::string_view plugin, std::string_view command, std::string_view window_label,
                             bool local_content) const {
  // With the default local_only set to true, a call from non-local content is refused before the
  // window or command is looked at, so allows("window", "close", "main", false) is false.
  if (local_only && !local_content) return false;
  // Exact string comparison on the label: "main" passes, but "main-2" or "Main" does not.
  if (std::find(windows.begin(), windows.end(), window_label) == windows.end()) return false;
  return find(plugin, command) != nullptr;
}

CapabilityGrant resolved_capability_grant() {
  CapabilityGrant grant;
  for (const auto& [plugin, commands] : granted_plugin_commands()) {
    // Restarts at 0 for each plugin, but only http entries use it: fetch gets 1, fetch_cancel 2,
    // and so on up to fetch_cancel_body 5. Reordering the http list renumbers the scopes.
    int scope_id = 0;
    for (auto command : commands) {
      std::optional<int> scope;
      if (plugin == "http") scope = ++scope_id;
      // The plugin and command views point at the literals in granted_plugin_commands, so the
      // grant does not depend on the temporary table outliving this loop.
      grant.commands.push_back({plugin, command, scope});
    }
  }
  return grant;
}

std::vector<std::string> http_scope_patterns(std::string_view maker_host) {
  const std::string host(maker_host);
  return {
      "https://" + host + "/*",
      "https://*." + host + "/*",
      "http://localhost:3100/*",
      "https://*/i/*",
      "http://localhost:*/i/*",
      "https://*/api/play",
      "http://localhost:*/api/play",
      "https://*/auth/launcher/*",
      "http://localhost:*/auth/launcher/*",
      "https://api.modrinth.com/*",
      "https://api.curseforge.com/*",
      "https://piston-meta.mojang.com/*",
      "https://meta.fabricmc.net/*",
      "https://meta.quiltmc.org/*",
      "https://maven.neoforged.net/*",
      "https://maven.minecraftforge.net/*",
      "https://user.auth.xboxlive.com/*",
      "https://xsts.auth.xboxlive.com/*",
      "https://api.minecraftservices.com/*",
  };
}

HttpUrlScope http_url_scope(std::string_view maker_host) {
  HttpUrlScope scope;
  // Ids 1 to 5 match the numbers resolved_capability_grant gives the five http commands. Each
  // scope gets its own copy of the same 19 allow patterns and no deny patterns.
  for (int id = 1; id <= 5; ++id) scope.scopes.push_back({id, http_scope_patterns(maker_host), {}});
  return scope;
}

const UrlScope* HttpUrlScope::find(int id) const {
  // An id that http_url_scope never built, such as 0 or 6, gives nullptr.
  auto it = std::find_if(scopes.begin(), scopes.end(), [id](const UrlScope& s) { return s.id == id; });
  return it == scopes.end() ? nullptr : &*it;
}

}  // namespace tarnel::config
