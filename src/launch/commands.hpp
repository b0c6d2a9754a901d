#pragma once
#include "core/command.hpp"
#include "core/events.hpp"
#include "launch/launch_state.hpp"

namespace tarnel::launch {

// launch_spawn, launch_wait, launch_kill, launch_log_tail.
void register_launch_commands(CommandTable& table, LaunchState& state, EventSink& events);

}  // namespace tarnel::launch
