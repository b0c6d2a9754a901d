#pragma once
#include "core/command.hpp"

namespace tarnel::loader_installer {

// loader_install.
void register_loader_commands(CommandTable& table);

}  // namespace tarnel::loader_installer
