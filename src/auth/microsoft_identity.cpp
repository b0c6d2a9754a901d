/*
 * Holds the shared plumbing for the Microsoft endpoints. post_form sends a form-encoded POST and
 * labels a failure by whether the response head had arrived. The parse helpers turn a reply body
 * into JSON with duplicate keys tracked and strip quoted input from the errors.
 */
#include "auth/microsoft_identity.hpp"

namespace tarnel::auth {

std::expected<FormReply, PostError> post_form(http::Client& client, std::string url, const FormFields& fields) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = form_urlencode(fields);

  bool head_arrived = false;
  // The head callback only records arrival and returns true; a later failure with the flag set
  // counts as a body-read error.
  request.on_head = [&head_arrived](long, const http::Headers&) {
    head_arrived = true;
    return true;
  };
  auto response = client.send(request);
  if (!response) {
    return std::unexpected(PostError{head_arrived ? PostStage::ReadBody : PostStage::Send, response.error()});
  }
  return FormReply{response->status, std::move(response->body)};
}

Result<ParsedJson> parse_reply_body(std::string_view body) {
  auto json = parse_json_with_duplicates(body);
  if (json) return json;
  std::string message = std::move(json.error());
  // Everything from the marker to the end is cut, so "syntax error; last read: 'abc'" becomes
  // "syntax error".
  if (auto quote = message.find("; last read: "); quote != std::string::npos) message.erase(quote);
  return std::unexpected(std::move(message));
}

Result<TokenResponse> parse_token_response(std::string_view body) {
  TARNEL_TRY(json, parse_reply_body(body));
  TARNEL_TRY(record, Record::read(json.value, json.duplicates, "TokenResponse",
                                  {{"access_token", true}, {"refresh_token", true}, {"error", true}}));
  TARNEL_TRY(access_token, record.optional_string(0));
  TARNEL_TRY(refresh_token, record.optional_string(1));
  TARNEL_TRY(error, record.optional_string(2));
  return TokenResponse{std::move(access_token), std::move(refresh_token), std::move(error)};
}

}  // namespace tarnel::auth
