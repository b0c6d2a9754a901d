#include "auth/http_status.hpp"

#include <string_view>

#include "net/http_client.hpp"

namespace tarnel::auth {
namespace {

// Sign-in messages name a status as the HTTP status code registry (RFC 9110 and the codes
// registered by other RFCs) does; these are the codes where it differs from the HTTPS client's
// phrases. 418 is not a registered code.
std::string_view registry_phrase(long status) {
  switch (status) {
    case 203: return "Non-Authoritative Information";
    case 413: return "Content Too Large";
    case 418: return "<unknown status code>";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    default: return http::reason_phrase(status);
  }
}

}  // namespace

std::string status_text(long status) { return std::to_string(status) + " " + std::string(registry_phrase(status)); }

}  // namespace tarnel::auth
