#include "instance/commands.hpp"

namespace tarnel::instance {

void register_instance_commands(CommandTable&, http::Client&) {}

}  // namespace tarnel::instance
