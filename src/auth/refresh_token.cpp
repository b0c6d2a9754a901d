/*
 * Manages the one stored refresh token and uses it for the refresh grant. Reads turn every failure
 * into absent, writes report their failures, and deletes ignore them. acquire_access_token takes
 * the sign-out generation first, then makes its request. It stores a rotated token or deletes a
 * rejected one only through run_if_signed_in_since, so a sign_out made meanwhile takes effect and
 * these writes are skipped.
 */
#include "auth/refresh_token.hpp"

#include "auth/http_status.hpp"
#include "auth/microsoft_identity.hpp"
#include "config/identity.hpp"

namespace tarnel::auth {

Result<platform::CredentialEntry> open_refresh_token_entry(platform::CredentialStore& store) {
  auto entry = platform::open_credential_entry(store, config::identifier, config::refresh_token_account);
  if (!entry) return std::unexpected("keychain unavailable: " + entry.error().message);
  return std::move(*entry);
}

std::optional<std::string> read_refresh_token(platform::CredentialStore& store) {
  auto entry = open_refresh_token_entry(store);
  // A store that cannot be opened reads as signed out, not as an error.
  if (!entry) return std::nullopt;
  auto secret = entry->read();
  if (!secret) return std::nullopt;
  return std::move(*secret);
}

Result<void> store_refresh_token(platform::CredentialStore& store, const std::string& token) {
  TARNEL_TRY(entry, open_refresh_token_entry(store));
  auto written = entry.write(token);
  if (!written) return std::unexpected("store refresh token: " + written.error().message);
  return {};
}

void delete_refresh_token(platform::CredentialStore& store) {
  auto entry = open_refresh_token_entry(store);
  if (entry) (void)entry->remove();
}

void sign_out(AuthState& state, platform::CredentialStore& store) {
  // The erase runs under the token lock after the generation is raised; the pending code is
  // cleared afterwards, outside that lock.
  state.sign_out([&] { delete_refresh_token(store); });
  state.clear_pending();
}

CommandResult acquire_access_token(AuthState& state, platform::CredentialStore& store, http::Client& client,
                                   std::string_view origin, const std::string& client_id, const std::string& scope) {
  const auto generation = state.sign_out_generation();
  auto refresh_token = read_refresh_token(store);
  // With no stored token nobody is signed in, so the answer is null and no request is sent.
  if (!refresh_token) return Json(nullptr);

  auto reply = post_form(client, std::string(origin) + std::string(token_path),
                         {{"grant_type", "refresh_token"},
                          {"client_id", client_id},
                          {"refresh_token", *refresh_token},
                          {"scope", scope}});
  if (!reply) {
    const char* head = reply.error().stage == PostStage::Send ? "refresh token: " : "read refresh response: ";
    return std::unexpected(head + reply.error().message);
  }
  auto token = parse_token_response(reply->body);
  if (!token) return std::unexpected("parse refresh response: " + token.error());

  if (token->access_token) {
    // A sign-out since this refresh began wins: the rotated token is dropped and so is the answer.
    bool still_signed_in = state.run_if_signed_in_since(generation, [&] {
      // A reply without a new refresh token keeps the old one. A failed store is ignored, and the
      // access token is still returned.
      if (token->refresh_token) (void)store_refresh_token(store, *token->refresh_token);
    });
    if (!still_signed_in) return Json(nullptr);
    return Json(*token->access_token);
  }
  if (token->error && *token->error == "invalid_grant") {
    // After a sign-out the entry may already hold a newer account's token: leave it.
    state.run_if_signed_in_since(generation, [&] { delete_refresh_token(store); });
    return Json(nullptr);
  }
  // Every other outcome reports only the status, e.g. "token refresh failed (400 Bad Request)",
  // and keeps the stored token.
  return std::unexpected("token refresh failed (" + status_text(reply->status) + ")");
}

}  // namespace tarnel::auth
