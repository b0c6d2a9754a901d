#include "loader_installer/commands.hpp"

namespace tarnel::loader_installer {

void register_loader_commands(CommandTable&) {}

}  // namespace tarnel::loader_installer
