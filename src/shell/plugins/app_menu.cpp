/*
 * Builds the standard three-submenu application menu from small item, separator and submenu
 * constructors, turns one chosen item id into an event emission, and supplies a backdrop hook that
 * only succeeds. The menu builder and the listener share no state: a listener only compares the id
 * it is handed with the one it was made for.
 */
#include "shell/plugins/app_menu.hpp"

namespace tarnel::shell::plugins {
namespace {

// An item has an id and a label; its third text field stays empty, it is no separator and it has
// no children.
MenuItem item(std::string id, std::string label) { return MenuItem{std::move(id), std::move(label), "", false, {}}; }
MenuItem separator() { return MenuItem{"", "", "", true, {}}; }
// A submenu has no id of its own, so a listener never matches it by id.
MenuItem submenu(std::string label, std::vector<MenuItem> children) {
  return MenuItem{"", std::move(label), "", false, std::move(children)};
}

}  // namespace

Menu standard_app_menu(std::string_view app_name, MenuItem app_item) {
  Menu menu;
  // The application's name labels the first submenu, and the moved-in `app_item` is its third
  // entry, between the first two separators.
  menu.items.push_back(submenu(std::string(app_name), {item("about", "About"), separator(), std::move(app_item),
                                                       separator(), item("services", "Services"), item("hide", "Hide"),
                                                       item("hide-others", "Hide Others"),
                                                       item("show-all", "Show All"), separator(), item("quit", "Quit")}));
  menu.items.push_back(submenu("Edit", {item("undo", "Undo"), item("redo", "Redo"), separator(), item("cut", "Cut"),
                                        item("copy", "Copy"), item("paste", "Paste"),
                                        item("select-all", "Select All")}));
  menu.items.push_back(submenu("Window", {item("minimize", "Minimize"), item("maximize", "Maximize"), separator(),
                                          item("close-window", "Close Window")}));
  return menu;
}

MenuListener emit_on_menu_item(EventSink& events, std::string item_id, std::string event) {
  // The sink is captured by reference and must outlive the listener; the id and event name are
  // moved into the closure.
  return [&events, item_id = std::move(item_id), event = std::move(event)](std::string_view id) {
    if (id != item_id) return;
    // Any exception from the emission is swallowed here, so a failing sink never reaches the menu
    // layer.
    try {
      events.emit(event, Json(nullptr));
    } catch (...) {
    }
  };
}

Result<void> apply_system_backdrop(PluginHost&) { return {}; }

}  // namespace tarnel::shell::plugins
