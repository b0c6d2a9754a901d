/*
 * Binds the auth command names to the device-code and refresh-token functions. The shared
 * AuthState, credential store and HTTP client are captured by reference, so they must outlive the
 * table. Each handler reads its required string arguments first and returns early through
 * TARNEL_TRY when one is missing. The two commands that only touch the credential store are queued
 * on credential_lane, while the three network commands are added without a lane.
 */
#include "auth/commands.hpp"

#include "auth/device_code.hpp"
#include "auth/microsoft_identity.hpp"
#include "auth/refresh_token.hpp"
#include "core/runtime.hpp"

namespace tarnel::auth {

Lane& credential_lane() {
  // The function-local static is built once, on the first call, and is never deleted, so tasks
  // still queued at exit keep a live lane.
  static Lane* lane = new Lane(1);  // never destroyed: its tasks may outlive main
  return *lane;
}

void register_auth_commands(CommandTable& table, AuthState& state, platform::CredentialStore& store,
                            http::Client& http) {
  table.add("auth_device_start", CommandMode::Async, [&state, &http](const Args& args) -> CommandResult {
    TARNEL_TRY(client_id, args.string("clientId"));
    TARNEL_TRY(scope, args.string("scope"));
    return start_device_sign_in(state, http, microsoft_login_origin, client_id, scope);
  });
  table.add("auth_device_poll", CommandMode::Async, [&state, &store, &http](const Args& args) -> CommandResult {
    TARNEL_TRY(client_id, args.string("clientId"));
    return poll_device_sign_in(state, store, http, microsoft_login_origin, client_id);
  });
  table.add("auth_acquire_access_token", CommandMode::Async,
            [&state, &store, &http](const Args& args) -> CommandResult {
              TARNEL_TRY(client_id, args.string("clientId"));
              TARNEL_TRY(scope, args.string("scope"));
              return acquire_access_token(state, store, http, microsoft_login_origin, client_id, scope);
            });
  table.add(
      "auth_has_token", CommandMode::Async,
      [&store](const Args&) -> CommandResult { return Json(read_refresh_token(store).has_value()); },
      &credential_lane());
  table.add(
      "auth_sign_out", CommandMode::Async,
      [&state, &store](const Args&) -> CommandResult {
        sign_out(state, store);
        return Json(nullptr);
      },
      &credential_lane());
}

}  // namespace tarnel::auth
