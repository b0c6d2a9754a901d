/*
 * Registers launcher_platform, a synchronous command that always answers the JSON string "linux".
 */
#include "lib/platform_commands.hpp"

namespace tarnel {

void register_platform_commands(CommandTable& table, auth::AuthState&, platform::CredentialStore&) {
  table.add("launcher_platform", CommandMode::Sync, [](const Args&) -> CommandResult { return Json("linux"); });
}

}  // namespace tarnel
