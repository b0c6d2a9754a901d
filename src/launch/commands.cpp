#include "launch/commands.hpp"

namespace tarnel::launch {

void register_launch_commands(CommandTable&, LaunchState&, EventSink&) {}

}  // namespace tarnel::launch
