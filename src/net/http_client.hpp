#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "net/proxy.hpp"

namespace tarnel::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Called once, when the head of the final response (after redirects) has arrived and before
  // any of its body; names are lower-cased. Returning false ends the transfer there: the call
  // then answers the Response without a body and without an error.
  std::function<bool(long status, const Headers& headers)> on_head;
  // The body's size when the caller knows it (a manifest names it): a body that grows past it
  // fails at once with "body longer than its known size of {} bytes".
  std::optional<std::uint64_t> known_size;
  // Asks for a compressed body (gzip, br, zstd, deflate) and hands it on decoded.
  bool decode_content = false;
};

struct Response {
  long status = 0;
  Headers headers;  // names lower-cased
  std::string body;
  std::string final_url;  // of the last hop
};

// The back end's shared HTTPS client: one pool of live connections for every caller (DNS and
// TLS sessions shared too), certificate verification always on, https only for requests and
// redirects. Redirects are followed hop by hop as `Transport` does (301, 302, 303, 307 and 308
// only; at most 10 in a row, then "too many redirects"; none from a public host to a private
// or loopback one, "redirect to a private address refused: {url}"); the answer is the last
// hop's. Through the player's proxy when one is configured, with the authentication scheme it
// asks for; a failure there says "proxy <host>:<port>: ..." and no message carries the proxy
// setting's credentials. A host is judged, and connected to, in the form the URL standard's
// IDNA gives it ("invalid host in URL: {url}" when it has none). A connection attempt gives up after
// 30 s, and a request after 60 s without a byte ("no data received for 60 s"), in its head or
// its body. No headers of its own, no content decoding unless asked.
// Errors are the transfer's own description, never a header or body. A transfer that the
// caller stopped (on_head or the sink returning false) is not an error.
// Safe for concurrent use from any thread.
class Client {
 public:
  virtual ~Client() = default;
  virtual Result<Response> send(const Request& request) = 0;
  // The body goes to `sink` chunk by chunk (return false to stop); Response.body stays empty.
  virtual Result<Response> send_streaming(const Request& request,
                                          const std::function<bool(std::string_view)>& sink) = 0;
};

// Created once, on first use; later callers from any thread get the same client.
Client& shared_client();

// The player's proxy settings (read from the environment at start-up), for the shared client.
// Call before its first request.
void use_proxy_settings(ProxySettings proxy);

// The standard reason phrase of a status ("Not Found"), or "<unknown status code>".
std::string_view reason_phrase(long status);
// "404 Not Found".
std::string status_text(long status);

#ifdef TARNEL_TEST_HOOKS
// Test-hook builds only: route host:port pairs to loopback ("host:port:127.0.0.1:port", as
// libcurl's CONNECT_TO; entries whose target is not a loopback address are dropped; a routed
// request never takes a proxy) and trust only the given CA file. `resolve` makes names resolve
// to loopback ("host:port:127.0.0.1", as libcurl's RESOLVE): unlike a route, the address
// connected to is then judged as that of any name. `allow_loopback_http` also permits plain
// http, to loopback addresses only. The limits replace the 30 s connect and 60 s stall limits.
// Call before the first request of the shared client.
struct TestHooks {
  std::vector<std::string> connect_to;
  std::string ca_file;
  bool allow_loopback_http = false;
  std::vector<std::string> resolve;
  ProxySettings proxy;
  std::optional<std::chrono::milliseconds> stall_limit;
  std::optional<std::chrono::milliseconds> connect_limit;
};
void set_test_hooks(TestHooks hooks);
// A client of its own (own connection cache) with the given hooks, for tests.
std::unique_ptr<Client> make_client(TestHooks hooks);
#endif

}  // namespace tarnel::http
