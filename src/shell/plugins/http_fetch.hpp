#pragma once

// The page's HTTP fetch bridge: requests built by the page, checked against a URL scope before
// they are sent and again on every redirect hop, sent and followed hop by hop by the
// launcher's one transport (`http::Transport`: a redirect from a public host to a private or
// loopback one is refused; the player's proxy; certificate verification always on; gzip, br
// and zstd decoded), with one cookie jar shared by every request and kept on disk.
// Nothing of a request or an answer (headers, bodies, cookies) is ever logged.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/command.hpp"
#include "net/proxy.hpp"
#include "net/transport.hpp"
#include "shell/plugins/fetch_scope.hpp"

namespace tarnel::shell::plugins {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kMaxFetchBodyBytes = 64 * 1024 * 1024;

struct FetchOptions {
  FetchScope scope;
  // An answer's body beyond this fails the request with "response body too large".
  std::size_t max_body_bytes = kMaxFetchBodyBytes;
  // A hop that receives no byte for this long fails ("error sending request: no data received
  // for 60 s").
  std::chrono::milliseconds idle_limit = std::chrono::seconds(60);
  // The persistent cookie jar (".cookies" in the local data folder of the application); empty
  // keeps cookies in memory only. Its folder is created (0700) on the first write.
  std::filesystem::path cookie_jar;
  // Sent when the page sets no User-Agent of its own; empty sends none.
  std::string user_agent;
  // The player's proxy settings.
  http::ProxySettings proxy;
#ifdef TARNEL_TEST_HOOKS
  // Test builds only: libcurl CONNECT_TO entries ("host:port:127.0.0.1:port"; loopback targets
  // only), names resolved to loopback ("host:port:127.0.0.1", as http::TestHooks::resolve) and
  // a CA file that replaces the system's trust anchors.
  std::vector<std::string> connect_to;
  std::string ca_file;
  std::vector<std::string> resolve;
#endif
};

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  // Redirects followed before the answer is "too many redirects"; 0 answers the redirect itself.
  // Never more than every client follows (http::kMaxRedirects): a larger number is that limit.
  unsigned max_redirections = http::kMaxRedirects;
};

struct FetchAnswer {
  long status = 0;
  std::string status_text;
  std::string url;     // the final URL, after redirects
  HeaderList headers;  // names lower-cased, in the order received
  std::uint32_t rid = 0;  // the body's resource id
};

struct BodyChunk {
  std::string data;
  bool done = false;
};

class FetchBridge {
 public:
  explicit FetchBridge(FetchOptions options);
  ~FetchBridge();
  FetchBridge(const FetchBridge&) = delete;
  FetchBridge& operator=(const FetchBridge&) = delete;

  // Checks the request (method, headers, URL and scope) and keeps it under a new resource id.
  Result<std::uint32_t> create(FetchRequest request);
  // Sends a created request and follows its redirects; blocks until the whole answer is in.
  // The body stays with the resource for `read_body`.
  Result<FetchAnswer> send(std::uint32_t rid);
  // The next part of the body, at most `max_bytes`; the part with `done` releases the resource.
  Result<BodyChunk> read_body(std::uint32_t rid, std::size_t max_bytes = kDefaultChunk);
  // Aborts a request that is created or on its way; `send` then fails with "request canceled".
  void cancel(std::uint32_t rid);
  // Drops an answer's body that the page will not read.
  void cancel_body(std::uint32_t rid);

  // The five bridge commands over the call arguments.
  CommandResult fetch_command(const Args& args);
  CommandResult send_command(const Args& args);
  CommandResult read_body_command(const Args& args);
  CommandResult cancel_command(const Args& args);
  CommandResult cancel_body_command(const Args& args);

  static constexpr std::size_t kDefaultChunk = 4 * 1024 * 1024;
  static constexpr std::size_t kMaxIdleHandles = 32;

 private:
  struct Entry;
  struct Shared;

  std::shared_ptr<Entry> find(std::uint32_t rid);
  void release(std::uint32_t rid);

  FetchOptions options_;
  std::unique_ptr<Shared> shared_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Entry>> entries_;
  std::uint32_t next_rid_ = 1;
};

}  // namespace tarnel::shell::plugins
