#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"

namespace tarnel::shell {

// The application menu as data. On Linux no menu bar is shown (the page draws its own title
// bar); only the items' accelerators are bound to the window.
struct MenuItem {
  std::string id;     // handed to the menu-event listeners when the item is activated
  std::string label;
  std::string accelerator;  // "Ctrl+," / "Ctrl+Shift+Q"; empty for none
  bool separator = false;
  std::vector<MenuItem> children;  // a submenu when not empty
};

struct Menu {
  std::vector<MenuItem> items;  // top-level submenus
};

using MenuBuilder = std::function<Result<Menu>()>;
// Called on the UI thread with the activated item's id.
using MenuListener = std::function<void(std::string_view id)>;

}  // namespace tarnel::shell
