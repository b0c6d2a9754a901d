#pragma once
#include "auth/auth_state.hpp"
#include "core/command.hpp"
#include "platform/credentials.hpp"

namespace tarnel {

// data_dir, launcher_platform, launcher_target, updater_supported, open_external,
// reveal_data_dir, remove_all_data.
void register_platform_commands(CommandTable& table, auth::AuthState& auth, platform::CredentialStore& store);

}  // namespace tarnel
