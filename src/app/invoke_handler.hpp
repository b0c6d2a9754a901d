#pragma once
#include <functional>
#include <string>

#include "core/command.hpp"

namespace tarnel {

// Answers a call exactly once, from any thread.
using Responder = Respond;

// Runs the application command `name` if there is one: a sync command at once on the calling
// thread, an async one as a detached task (on the command's lane when it has one) that reads
// its own arguments. Returns false (and answers nothing) when no such command exists; the
// shell then answers "Command {} not found".
bool invoke_handler(const CommandTable& table, const std::string& name, CallPayload payload, Responder respond);

}  // namespace tarnel
