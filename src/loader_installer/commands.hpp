#pragma once
#include "config/data_dir.hpp"
#include "core/command.hpp"

namespace tarnel::loader_installer {

// loader_install, into the instances under `data`, and loader_install_cancel.
void register_loader_commands(CommandTable& table, config::DataDir data);

}  // namespace tarnel::loader_installer
