#pragma once
#include "auth/auth_state.hpp"
#include "core/command.hpp"
#include "net/http_client.hpp"
#include "platform/credentials.hpp"

namespace tarnel {
class Lane;
}

namespace tarnel::auth {

// Where the commands that only call the credential store run: off the UI thread, since a store
// may stall (a secret service that does not answer), and one at a time, so that a read, change
// and write of one entry stays whole. A stalled store holds one worker, never the window.
Lane& credential_lane();

// auth_device_start, auth_device_poll, auth_acquire_access_token, auth_has_token, auth_sign_out.
void register_auth_commands(CommandTable& table, AuthState& state, platform::CredentialStore& store, http::Client& http);

}  // namespace tarnel::auth
