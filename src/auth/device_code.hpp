#pragma once
#include <string>
#include <string_view>

#include "auth/auth_state.hpp"
#include "core/command.hpp"
#include "net/http_client.hpp"
#include "platform/credentials.hpp"

namespace tarnel::auth {

// Requests a device code from `origin` (the sign-in host) and keeps it as the pending code.
// Answers {"userCode", "verificationUri", "expiresIn", "interval", "message"}.
CommandResult start_device_sign_in(AuthState& state, http::Client& client, std::string_view origin,
                                   const std::string& client_id, const std::string& scope);

// Polls the token endpoint with the pending code. Answers {"status"[, "message"]}; on
// "complete" the refresh token is stored and the access token dropped.
CommandResult poll_device_sign_in(AuthState& state, platform::CredentialStore& store, http::Client& client,
                                  std::string_view origin, const std::string& client_id);

// The text after "Microsoft device-code request failed (...)" for an error body: empty, or
// " — error", or " — error: " and the first 280 code points of the description.
std::string device_code_error_detail(std::string_view body);

}  // namespace tarnel::auth
