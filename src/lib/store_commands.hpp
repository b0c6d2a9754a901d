#pragma once
#include "core/command.hpp"

namespace tarnel {

// settings_read, settings_write, library_read, library_write.
void register_store_commands(CommandTable& table);

}  // namespace tarnel
