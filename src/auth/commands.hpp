#pragma once
#include "auth/auth_state.hpp"
#include "core/command.hpp"
#include "net/http_client.hpp"
#include "platform/credentials.hpp"

namespace tarnel::auth {

// auth_device_start, auth_device_poll, auth_acquire_access_token, auth_has_token, auth_sign_out.
void register_auth_commands(CommandTable& table, AuthState& state, platform::CredentialStore& store, http::Client& http);

}  // namespace tarnel::auth
