#pragma once
#include "core/command.hpp"
#include "platform/credentials.hpp"

namespace tarnel {

// tarnel_session_get, tarnel_session_set, tarnel_session_clear.
void register_session_commands(CommandTable& table, platform::CredentialStore& store);

}  // namespace tarnel
