#pragma once

// The application menu in its usual three submenus (application, "Edit", "Window"), and the
// small hooks around it. No menu bar is shown on Linux; the shell binds only accelerators, so
// the standard items carry none here: Ctrl+C/V/X/Z/A and the like stay with the web view.

#include <string>
#include <string_view>

#include "core/events.hpp"
#include "shell/menu.hpp"
#include "shell/plugin.hpp"

namespace tarnel::shell::plugins {

// `app_item` (the application's own item, with its accelerator) sits in the first submenu
// between About and Services, each side set off by a separator.
Menu standard_app_menu(std::string_view app_name, MenuItem app_item);

// A menu listener that emits `event` with the payload null when the item `item_id` is chosen
// (exact, case-sensitive); other ids are left to the menu layer. Emission failures are ignored.
MenuListener emit_on_menu_item(EventSink& events, std::string item_id, std::string event);

// The window backdrop: the system draws none on Linux, so there is nothing to apply. Succeeds.
Result<void> apply_system_backdrop(PluginHost& host);

}  // namespace tarnel::shell::plugins
