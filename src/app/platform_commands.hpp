#pragma once
#include <filesystem>
#include <string>

#include "app/environment.hpp"
#include "auth/auth_state.hpp"
#include "core/command.hpp"
#include "platform/credentials.hpp"

namespace tarnel {

// data_dir, launcher_platform, launcher_target, updater_supported, open_external,
// reveal_data_dir, remove_all_data, over the environment read at start-up.
void register_platform_commands(CommandTable& table, auth::AuthState& auth, platform::CredentialStore& store,
                                const Environment& environment);

// Opens `folder` in the system's file manager without waiting for it.
// Fails with "open file manager: {}".
Result<void> reveal_in_file_manager(const std::filesystem::path& folder);

// The accept rule of open_external: "invalid url", "refusing to open a non-https, non-loopback
// url", or nothing when the text may be opened as it is.
Result<void> check_external_url(const std::string& text);

// Whether this installation can replace itself: there is an update key, it runs outside a
// Flatpak or Snap sandbox, and the running executable and its folder are writable by the user.
bool updater_supported(const std::string& update_public_key, bool sandboxed);

}  // namespace tarnel
