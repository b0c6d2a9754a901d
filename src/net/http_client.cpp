/*
 * Implements the shared HTTPS client on top of Transport. perform turns a Request into a Chain
 * whose head and body callbacks fill a local Response; Transport::run drives the transfer, and the
 * head and final URL are then copied over. Settings live in a function-local Policy that
 * use_proxy_settings and set_test_hooks change. shared_client copies that Policy once, on its
 * first call, so changes made after that call do not reach the shared client. reason_phrase maps
 * status codes to their standard phrases.
 */
#include "net/http_client.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "core/runtime.hpp"
#include "net/transport.hpp"

namespace tarnel::http {
namespace {

// Mirrors TestHooks; limits start from TransferLimits' defaults unless the hooks override them.
struct Policy {
  std::vector<std::string> connect_to;
  std::string ca_file;
  std::vector<std::string> resolve;
  bool allow_loopback_http = false;
  ProxySettings proxy;
  TransferLimits limits;
};

// libcurl refuses blanks and raw non-ASCII bytes in a URL; browsers percent-encode them.
std::string encode_url_for_transfer(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    // Control bytes and space (0x20 and below) and DEL and non-ASCII bytes (0x7f and above) become
    // "%XX": "a b" becomes "a%20b", and UTF-8 "é" (C3 A9) becomes "%C3%A9". An existing '%' is
    // kept, so text already encoded is not encoded twice.
    if (c <= 0x20 || c >= 0x7f) {
      // Room for "%XX" plus the terminating NUL.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The body is kept in memory: room for the length the response announces is taken at once
// (up to a bound, as the announcement is the server's word), not grown chunk by chunk.
void reserve_announced_body(std::string& body, const Headers& headers) {
  // 16 << 20 is 16 MiB: an announcement of 100 MiB reserves only 16 MiB.
  constexpr std::uint64_t most = 16 << 20;
  // Header names arrive lower-cased, so an exact match suffices; only the first Content-Length is
  // read.
  auto length = std::ranges::find_if(headers, [](const auto& h) { return h.first == "content-length"; });
  if (length == headers.end()) return;
  std::uint64_t announced = 0;
  auto [end, error] = std::from_chars(length->second.data(), length->second.data() + length->second.size(), announced);
  // A value that does not parse, or is zero, reserves nothing.
  if (error == std::errc() && announced > 0) body.reserve(static_cast<size_t>(std::min(announced, most)));
}

class CurlClient final : public Client {
 public:
  explicit CurlClient(Policy policy)
      : transport_(TransportSettings{
            .trust = Trust{std::move(policy.connect_to), std::move(policy.ca_file), std::move(policy.resolve)},
            .proxy = std::move(policy.proxy),
            .limits = policy.limits,
            .allow_loopback_http = policy.allow_loopback_http,
            .max_idle_handles = max_idle_handles}) {}

  Result<Response> send(const Request& request) override { return perform(request, nullptr); }

  Result<Response> send_streaming(const Request& request,
                                  const std::function<bool(std::string_view)>& sink) override {
    return perform(request, &sink);
  }

 private:
  // The callbacks capture response, received and body_error by reference, so they are valid only
  // while transport_.run is running.
  Result<Response> perform(const Request& request, const std::function<bool(std::string_view)>* sink) {
    Response response;
    std::uint64_t received = 0;
    std::optional<std::string> body_error;
    Chain chain;
    chain.request.method = request.method;
    chain.request.url = encode_url_for_transfer(request.url);
    chain.request.headers = request.headers;
    // POST always sends its body, even an empty one; other methods send a body only when it is not
    // empty.
    if (request.method == "POST" || !request.body.empty()) chain.request.body = request.body;
    chain.decode_content = request.decode_content;
    chain.on_head = [&](const Head& head) {
      // Space is reserved only when the body is buffered here, not when a sink takes it.
      if (!sink) reserve_announced_body(response.body, head.headers);
      return !request.on_head || request.on_head(head.status, head.headers);
    };
    chain.on_body = [&](std::string_view chunk) {
      received += chunk.size();
      // The running total is checked before the chunk is handed on, so the chunk that overflows is
      // never delivered. With a known size of 100 and chunks of 60 and 50, the second brings the
      // total to 110 and fails, and only 60 bytes are passed on.
      if (request.known_size && received > *request.known_size) {
        body_error = "body longer than its known size of " + std::to_string(*request.known_size) + " bytes";
        return false;
      }
      if (sink) return (*sink)(chunk);
      response.body.append(chunk);
      return true;
    };
    auto answer = transport_.run(chain);
    // Returning false from on_body stops the transfer as if the caller had asked for it, so the
    // size error must be taken from body_error before the transfer's own answer.
    if (body_error) return std::unexpected(*body_error);
    if (!answer) return std::unexpected(std::move(answer.error().message));
    response.status = answer->head.status;
    response.headers = std::move(answer->head.headers);
    response.final_url = std::move(answer->final_url);
    return response;
  }

  // As many as the workers that can run transfers at once, so a full pool of downloads finds
  // its connections again instead of handshaking anew.
  static constexpr size_t max_idle_handles = Runtime::kMaxWorkers;

  Transport transport_;
};

Policy& configured_policy() {
  // Created on first use and kept for the life of the program; every setter and shared_client work
  // on this one object.
  static Policy policy;
  return policy;
}

#ifdef TARNEL_TEST_HOOKS
Policy policy_from(TestHooks hooks) {
  // The initializer follows Policy's field order, and the empty braces leave limits at their
  // defaults before the optional overrides.
  Policy policy{std::move(hooks.connect_to), std::move(hooks.ca_file), std::move(hooks.resolve),
                hooks.allow_loopback_http,   std::move(hooks.proxy),      {}};
  if (hooks.stall_limit) policy.limits.stall = *hooks.stall_limit;
  if (hooks.connect_limit) policy.limits.connect = *hooks.connect_limit;
  return policy;
}
#endif

}  // namespace

Client& shared_client() {
  // Copies the policy at the first call; later calls to use_proxy_settings or set_test_hooks leave
  // this client unchanged.
  static CurlClient client(configured_policy());
  return client;
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Joins the code and its phrase with a space; an unlisted code such as 999 gives "999 <unknown
// status code>".
std::string status_text(long status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

void use_proxy_settings(ProxySettings proxy) { configured_policy().proxy = std::move(proxy); }

#ifdef TARNEL_TEST_HOOKS
void set_test_hooks(TestHooks hooks) {
  // The player's proxy (set before) stays unless the hooks name one.
  ProxySettings proxy = std::move(configured_policy().proxy);
  configured_policy() = policy_from(std::move(hooks));
  // Only an empty https_proxy in the hooks counts as naming no proxy.
  if (configured_policy().proxy.https_proxy.empty()) configured_policy().proxy = std::move(proxy);
}

// Builds its own Transport from the hooks alone and neither reads nor changes the configured
// policy.
std::unique_ptr<Client> make_client(TestHooks hooks) { return std::make_unique<CurlClient>(policy_from(std::move(hooks))); }
#endif

}  // namespace tarnel::http
