/*
 * Runs the OAuth device-authorization flow against the given origin. start_device_sign_in posts
 * client_id and scope, checks the reply and saves the device code in AuthState.
 * poll_device_sign_in later posts that code to the token endpoint and maps the outcome to a status
 * answer. The pending code is the only state carried between the two calls, and the refresh token
 * is written through run_if_signed_in_since so that a sign-out in between wins.
 */
#include "auth/device_code.hpp"

#include "auth/http_status.hpp"
#include "auth/microsoft_identity.hpp"
#include "auth/refresh_token.hpp"
#include "core/text.hpp"

namespace tarnel::auth {
namespace {

// The cap applied to error_description in device_code_error_detail.
constexpr std::size_t longest_description = 280;  // code points
constexpr std::string_view em_dash_separator = " \u2014 ";

struct DeviceCodeResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
  std::optional<std::string> message;
};

Result<DeviceCodeResponse> parse_device_code_response(std::string_view body) {
  TARNEL_TRY(json, parse_reply_body(body));
  // The six keys are checked against json.duplicates. Only message carries the optional flag, so a
  // reply missing any of the other five fails here.
  TARNEL_TRY(record, Record::read(json.value, json.duplicates, "DeviceCodeResponse",
                                  {{"device_code"},
                                   {"user_code"},
                                   {"verification_uri"},
                                   {"expires_in"},
                                   {"interval"},
                                   {"message", true}}));
  DeviceCodeResponse out;
  // These indices follow the order of the key list above; reordering one without the other reads
  // the wrong field.
  TARNEL_TRY(device_code, record.string(0));
  TARNEL_TRY(user_code, record.string(1));
  TARNEL_TRY(verification_uri, record.string(2));
  TARNEL_TRY(expires_in, record.u64(3));
  TARNEL_TRY(interval, record.u64(4));
  TARNEL_TRY(message, record.optional_string(5));
  return DeviceCodeResponse{std::move(device_code), std::move(user_code), std::move(verification_uri),
                            expires_in,                interval,            std::move(message)};
}

Json poll_reply(std::string_view status) { return Json{{"status", status}}; }
Json poll_reply(std::string_view status, std::string_view message) {
  return Json{{"status", status}, {"message", message}};
}

const Json no_sign_in_in_progress() { return poll_reply("error", "no sign-in in progress"); }

}  // namespace

std::string device_code_error_detail(std::string_view body) {
  // Any parse or shape failure gives an empty suffix, so the caller's message still stands on its
  // status text alone.
  auto json = parse_json(body);
  if (!json) return {};
  auto record = Record::read(*json, DuplicateKeys(), "OAuthError", {{"error", true}, {"error_description", true}});
  if (!record) return {};
  auto error = record->optional_string(0);
  auto description = record->optional_string(1);
  // The result is empty unless error is a string; a non-string description empties it too. For
  // example, {"error":"invalid_client","error_description":"bad"} gives " — invalid_client: bad".
  if (!error || !description || !*error) return {};
  std::string detail = std::string(em_dash_separator) + **error;
  if (*description) {
    detail += ": ";
    detail += first_code_points(**description, longest_description);
  }
  return detail;
}

CommandResult start_device_sign_in(AuthState& state, http::Client& client, std::string_view origin,
                                   const std::string& client_id, const std::string& scope) {
  auto reply = post_form(client, std::string(origin) + std::string(device_code_path),
                         {{"client_id", client_id}, {"scope", scope}});
  if (!reply) {
    // The stage tells whether the failure came before any reply head or while reading the body,
    // and that picks the prefix.
    const char* head = reply.error().stage == PostStage::Send ? "request device code: " : "read device code response: ";
    return std::unexpected(head + reply.error().message);
  }
  // Any status outside 200–299 fails with its status text, e.g. "400 Bad Request", followed by the
  // detail drawn from the body.
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected("Microsoft device-code request failed (" + status_text(reply->status) + ")" +
                           device_code_error_detail(reply->body));
  }
  auto parsed = parse_device_code_response(reply->body);
  if (!parsed) return std::unexpected("parse device code: " + parsed.error());
  // The code is saved before answering and replaces any earlier sign-in; a poisoned state fails
  // the whole start.
  if (auto stored = state.set_pending(parsed->device_code); !stored) return std::unexpected(stored.error());
  return Json{{"userCode", parsed->user_code},
              {"verificationUri", parsed->verification_uri},
              {"expiresIn", parsed->expires_in},
              {"interval", parsed->interval},
              {"message", parsed->message ? Json(*parsed->message) : Json(nullptr)}};
}

CommandResult poll_device_sign_in(AuthState& state, platform::CredentialStore& store, http::Client& client,
                                  std::string_view origin, const std::string& client_id) {
  // The generation is read before the network wait, so a sign-out during the request changes it
  // and the store below is skipped.
  const auto generation = state.sign_out_generation();
  TARNEL_TRY(pending, state.pending());
  if (!pending) return no_sign_in_in_progress();
  // A local copy, so clear_pending_if can compare against exactly this code even if a newer start
  // has replaced it meanwhile.
  const std::string device_code = std::move(*pending);

  auto reply = post_form(client, std::string(origin) + std::string(token_path),
                         {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                          {"client_id", client_id},
                          {"device_code", device_code}});
  if (!reply) {
    const char* head = reply.error().stage == PostStage::Send ? "poll token: " : "read token response: ";
    return std::unexpected(head + reply.error().message);
  }
  auto token = parse_token_response(reply->body);
  if (!token) return std::unexpected("parse token response: " + token.error());

  if (token->access_token) {
    if (!token->refresh_token) {
      return poll_reply("error", "Microsoft returned no refresh token \u2014 is offline_access in the scope?");
    }
    Result<void> stored;
    // A sign-out (or remove_all_data) since this poll began cancelled the sign-in: store nothing.
    if (!state.run_if_signed_in_since(generation, [&] { stored = store_refresh_token(store, *token->refresh_token); })) {
      return no_sign_in_in_progress();
    }
    // A failed store leaves the pending code in place and returns the store's error.
    if (!stored) return std::unexpected(stored.error());
    state.clear_pending_if(device_code);
    return poll_reply("complete");
  }
  if (!token->error) return poll_reply("error", "unexpected token response");
  const std::string& error = *token->error;
  // authorization_pending and slow_down keep the pending code, so polling can go on.
  if (error == "authorization_pending") return poll_reply("pending");
  if (error == "slow_down") return poll_reply("slow_down");
  // An expired or declined code ends this sign-in, so it is dropped. Any other error string is
  // passed back as status "error" and the code is kept.
  if (error == "expired_token") {
    state.clear_pending_if(device_code);
    return poll_reply("expired");
  }
  if (error == "authorization_declined") {
    state.clear_pending_if(device_code);
    return poll_reply("declined");
  }
  return poll_reply("error", error);
}

}  // namespace tarnel::auth
