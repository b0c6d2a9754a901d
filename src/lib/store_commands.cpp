/*
 * Registers no commands, leaving the table as it was.
 */
#include "lib/store_commands.hpp"

namespace tarnel {

void register_store_commands(CommandTable&) {}

}  // namespace tarnel
