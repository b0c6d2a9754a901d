#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "auth/form_encoding.hpp"
#include "core/command.hpp"
#include "net/http_client.hpp"

namespace tarnel::auth {

// The Microsoft identity platform's sign-in host ("consumers" tenant endpoints below it).
inline constexpr std::string_view microsoft_login_origin = "https://login.microsoftonline.com";
inline constexpr std::string_view device_code_path = "/consumers/oauth2/v2.0/devicecode";
inline constexpr std::string_view token_path = "/consumers/oauth2/v2.0/token";

struct FormReply {
  long status = 0;
  std::string body;
};

// Where a form POST failed: before any reply arrived, or while its body was being read.
enum class PostStage { Send, ReadBody };
struct PostError {
  PostStage stage;
  std::string message;  // the HTTP client's own text; never the form body
};

// POSTs `fields` form-encoded to `url` and reads the whole reply, whatever its status.
std::expected<FormReply, PostError> post_form(http::Client& client, std::string url, const FormFields& fields);

// The token endpoint's reply; each field is absent when missing or null.
struct TokenResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> error;
};

// Fails with the JSON reader's text, without the quoted input that it may carry.
Result<TokenResponse> parse_token_response(std::string_view body);

// A reply body holds tokens and codes, and the JSON reader's syntax errors quote the text they
// stopped in ("; last read: '...'"); this parses `body` and drops that quote from the error.
Result<ParsedJson> parse_reply_body(std::string_view body);

}  // namespace tarnel::auth
