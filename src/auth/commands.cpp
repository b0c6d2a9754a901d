#include "auth/commands.hpp"

namespace tarnel::auth {

void register_auth_commands(CommandTable&, AuthState&, platform::CredentialStore&, http::Client&) {}

}  // namespace tarnel::auth
