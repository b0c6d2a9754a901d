#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
};

struct Response {
  long status = 0;
  Headers headers;  // names lower-cased
  std::string body;
  std::string final_url;  // after redirects
};

// The back end's shared HTTPS client: one connection cache for every caller, certificate
// verification always on, https only for requests and redirects, no request timeout.
// Errors are the transfer's own description, never a header or body.
class Client {
 public:
  virtual ~Client() = default;
  virtual std::expected<Response, std::string> send(const Request& request) = 0;
  // The body goes to `sink` chunk by chunk (return false to stop); Response.body stays empty.
  virtual std::expected<Response, std::string> send_streaming(const Request& request,
                                                              const std::function<bool(std::string_view)>& sink) = 0;
};

// Created once, on first use.
Client& shared_client();

#ifdef TARNEL_TEST_HOOKS
// Test-hook builds only: route host:port pairs to loopback ("host:port:127.0.0.1:port", as
// libcurl's CONNECT_TO) and trust only the given CA file. Call before the first request.
struct TestHooks {
  std::vector<std::string> connect_to;
  std::string ca_file;
  bool allow_loopback_http = false;
};
void set_test_hooks(TestHooks hooks);
// Reads TARNEL_TEST_CONNECT_TO (comma-separated) and TARNEL_TEST_CA_FILE.
void set_test_hooks_from_environment();
#endif

}  // namespace tarnel::http
