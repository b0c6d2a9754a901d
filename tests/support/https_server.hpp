#pragma once
// A loopback HTTPS server for C++ tests: cpp-httplib's SSLServer on 127.0.0.1 (a free port),
// with a server certificate signed by a throwaway CA that is made once per test process.
//
//   tarnel::test::HttpsServer server;                 // listening when the constructor returns
//   server.serve_bytes("/a.jar", bytes);              // handlers can be set or replaced any time
//   server.serve_status("/missing", 404);
//   auto client = tarnel::test::make_test_client(server);   // needs tl_instance, test-hook build
//   client->send({.url = "https://libraries.minecraft.net/a.jar"});
//   server.requests();                                // every request received, in order
//
// The certificate names every outside host the launcher talks to (default_hosts()) plus
// "localhost" and 127.0.0.1; pass other names to the constructor when a test needs them.
// `connect_to()` gives libcurl CONNECT_TO entries ("host:443:127.0.0.1:<port>") for those names,
// `connect_to_env()` the same comma-separated for TARNEL_TEST_CONNECT_TO, and `ca_file()` the CA
// certificate (PEM) for TARNEL_TEST_CA_FILE / TestHooks::ca_file.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef TARNEL_TEST_HOOKS
#if __has_include("net/http_client.hpp")
#include "net/http_client.hpp"
#define TARNEL_TEST_HAS_HTTP_CLIENT 1
#endif
#endif

namespace tarnel::test {

// The per-process throwaway CA. Its files live in a temporary folder removed at exit.
struct TestCa {
  std::filesystem::path folder;
  std::filesystem::path cert_file;  // PEM
};
const TestCa& test_ca();

// A server certificate and key (PEM files) for the given DNS names / IP addresses, signed by
// test_ca(). Files are written into test_ca().folder.
struct ServerIdentity {
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};
ServerIdentity make_server_identity(const std::vector<std::string>& names);

// Waits (bounded) until a server started on another thread accepts connections.
void wait_until_running(httplib::Server& server);

// Every outside host the launcher's back end and page talk to.
const std::vector<std::string>& default_hosts();

struct RecordedRequest {
  std::string method;
  std::string path;  // without the query
  std::string query;  // raw, without "?"
  std::string host;  // the Host header
  httplib::Headers headers;
  std::string body;
};

class HttpsServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit HttpsServer(std::vector<std::string> hosts = default_hosts());
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  const std::vector<std::string>& hosts() const { return hosts_; }
  std::string ca_file() const { return test_ca().cert_file.string(); }
  // "host:443:127.0.0.1:<port>" for every host.
  std::vector<std::string> connect_to() const;
  std::string connect_to_env() const;

  // Handlers by method and exact path (the query is not part of the match). Unknown paths
  // answer 404. Setting a handler for a path again replaces it.
  void on(const std::string& method, const std::string& path, Handler handler);
  void on_get(const std::string& path, Handler handler) { on("GET", path, std::move(handler)); }
  void on_post(const std::string& path, Handler handler) { on("POST", path, std::move(handler)); }
  // A fallback for GET requests that no exact handler matched.
  void on_any_get(Handler handler);

  // Ready-made GET modes.
  void serve_bytes(const std::string& path, std::string body,
                   const std::string& content_type = "application/octet-stream");
  void serve_status(const std::string& path, int status, std::string body = "");
  // Announces `body.size()` bytes but sends only the first `sent` of them, then closes.
  void serve_short_body(const std::string& path, std::string body, std::size_t sent);
  // 302 with the given Location (for example "http://127.0.0.1:<port>/x").
  void serve_redirect(const std::string& path, const std::string& location, int status = 302);
  // Sends `body` in chunks of `chunk` bytes with `pause` between them.
  void serve_slow(const std::string& path, std::string body, std::size_t chunk, std::chrono::milliseconds pause);
  // Sends the head (200, Content-Length of `body`) and closes the connection before any body.
  void serve_closed_connection(const std::string& path, std::size_t announced = 1024);
  // Takes the request and answers nothing, holding the connection until the server ends.
  void serve_silence(const std::string& path);
  // Sends the head (200, Content-Length of `body`) and the first `sent` bytes of `body`, then
  // nothing more until the server ends.
  void serve_stalled_body(const std::string& path, std::string body, std::size_t sent);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count(const std::string& path) const;
  void clear_requests();

  httplib::Server& raw() { return *server_; }

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);
  void hold_until_ending();

  std::vector<std::string> hosts_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  Handler fallback_get_;
  std::vector<RecordedRequest> requests_;
  std::mutex hold_mutex_;
  std::condition_variable held_;
  bool ending_ = false;
};

// A loopback TCP port that accepts connections and closes them at once (no TLS, no answer).
class DroppingListener {
 public:
  DroppingListener();
  ~DroppingListener();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

#ifdef TARNEL_TEST_HAS_HTTP_CLIENT
// A client of its own that reaches `server` for each of its hosts and trusts only the test CA.
inline std::unique_ptr<http::Client> make_test_client(const HttpsServer& server, bool allow_loopback_http = false) {
  return http::make_client({server.connect_to(), server.ca_file(), allow_loopback_http});
}
inline http::TestHooks test_hooks_for(const HttpsServer& server) {
  return {server.connect_to(), server.ca_file(), false};
}
#endif

}  // namespace tarnel::test
