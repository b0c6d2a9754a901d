#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.hpp"
#include "core/command.hpp"
#include "net/http_client.hpp"
#include "platform/credentials.hpp"

namespace tarnel::auth {

// The credential entry "microsoft-refresh-token". Fails with "keychain unavailable: {}".
Result<platform::CredentialEntry> open_refresh_token_entry(platform::CredentialStore& store);
// The stored token exactly as Microsoft sent it; every failure reads as absent.
std::optional<std::string> read_refresh_token(platform::CredentialStore& store);
// Replaces the stored token. Fails with "keychain unavailable: {}" or "store refresh token: {}".
Result<void> store_refresh_token(platform::CredentialStore& store, const std::string& token);
// Deletes the stored token; failures (a missing one included) are dropped.
void delete_refresh_token(platform::CredentialStore& store);

// Deletes the stored token and forgets a pending sign-in. Refreshes and polls still in flight
// store nothing afterwards. Used by auth_sign_out and remove_all_data.
void sign_out(AuthState& state, platform::CredentialStore& store);

// One refresh-token grant against `origin`: the fresh access token, or null when nobody is
// signed in (also after Microsoft rejects the token with "invalid_grant", which deletes it).
CommandResult acquire_access_token(AuthState& state, platform::CredentialStore& store, http::Client& client,
                                   std::string_view origin, const std::string& client_id, const std::string& scope);

}  // namespace tarnel::auth
