#pragma once
// How every HTTPS request of the launcher is made (the shared client, the page's fetch bridge,
// the updater): one libcurl transfer per hop, redirects followed by this code, never by
// libcurl. Only 301, 302, 303, 307 and 308 redirect (as in the Fetch standard: a POST turns
// into a GET on 301 and 302, anything but GET and HEAD on 303, and loses its body); any other
// status is the final answer, head and body. At every hop: the target's host judged in the form
// it is connected to (the URL parser's IDNA and IPv4 forms; a host that cannot be converted is
// refused); the caller's rules for the target; a redirect from a public host to a private
// address refused by the target's name and, when the hop goes directly (not through a proxy),
// by the address it connected to; the proxy chosen by the player's settings, with the
// authentication scheme it asks for, a failure there named as the proxy's ("proxy
// 127.0.0.1:3128: could not connect"); a connection attempt given up after 30 s and a transfer
// after 60 s without a byte. No failure carries the proxy setting's credentials.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "net/handle_pool.hpp"
#include "net/proxy.hpp"

namespace tarnel::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

bool is_redirect_status(long status);

// Redirects followed in a row at most, by every client.
inline constexpr unsigned kMaxRedirects = 10;

struct TransferLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(30);
  std::chrono::milliseconds stall = std::chrono::seconds(60);
};

// "no data received for 60 s".
std::string stall_message(std::chrono::milliseconds limit);

struct TransportSettings {
  Trust trust;
  ProxySettings proxy;
  TransferLimits limits;
  // Plain http too, to loopback addresses only (the fetch bridge's scope; test hooks).
  bool allow_loopback_http = false;
  std::size_t max_idle_handles = 8;
};

struct HopRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent as given; libcurl adds none of its own but Host and Content-Length
  std::optional<std::string> body;
};

struct Head {
  long status = 0;
  std::string reason;  // of the status line; empty in HTTP/2
  Headers headers;     // names lower-cased, in the order received
};

// One request and the redirects it is answered with.
struct Chain {
  HopRequest request;
  unsigned max_redirects = kMaxRedirects;  // 0: a redirect is the final answer
  bool decode_content = false;  // ask for and undo gzip, br, zstd, deflate
  // The absolute URL a Location names, relative to the URL that answered it, or the refusal
  // of that target (the caller's scope). Empty: libcurl's URL parser, no refusal.
  std::function<Result<std::string>(std::string_view location, std::string_view base)> resolve;
  // Around each hop's transfer (the fetch bridge's cookies); the handle is the hop's.
  std::function<void(CURL*)> before_hop;
  std::function<void(CURL*)> after_hop;
  // The final answer's head; false ends the transfer there, without an error.
  std::function<bool(const Head&)> on_head;
  // Each piece of the final answer's body; false ends the transfer there, without an error.
  std::function<bool(std::string_view)> on_body;
  const std::atomic<bool>* canceled = nullptr;
};

struct ChainAnswer {
  Head head;
  std::string final_url;  // of the last hop
  bool stopped = false;   // on_head or on_body ended it
};

struct ChainFailure {
  enum class Kind {
    Transfer,  // the transfer's own description (connection, TLS, stall, the proxy...)
    Refused,   // a target refused by the rules (private address, scope, too many redirects)
    Canceled,
  };
  Kind kind;
  std::string message;
};

class Transport {
 public:
  explicit Transport(TransportSettings settings);

  // Safe for concurrent use from any thread.
  std::expected<ChainAnswer, ChainFailure> run(const Chain& chain);

  const TransferLimits& limits() const { return settings_.limits; }

 private:
  std::expected<ChainAnswer, ChainFailure> follow(const Chain& chain);

  TransportSettings settings_;
  PlayerProxy proxy_;
  HandlePool handles_;
};

}  // namespace tarnel::http
