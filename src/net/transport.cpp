#include "net/transport.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "net/address.hpp"
#include "url/url.hpp"

namespace tarnel::http {
namespace {

using Clock = std::chrono::steady_clock;

// A redirect's own body is read and dropped, so its connection serves the next hop; past this
// much the hop ends there.
constexpr std::size_t kMaxRedirectBody = 64 * 1024;

// Where a hop goes. The host is in the form the hop connects to: the URL parser's (UTS 46
// IDNA, the IPv4 forms, percent-decoding), and libcurl is given the URL with that host in
// place of the one written, so no conversion of libcurl's own (which follows the process's
// locale) decides where a request goes after the rules have judged it.
struct Target {
  std::string url;  // for libcurl
  std::string scheme, host;
  long port = 0;
};

std::optional<Target> target_of(const std::string& url) {
  auto parsed_url = url::parse(url);
  if (!parsed_url || !parsed_url->host || parsed_url->host->empty()) return std::nullopt;
  CURLU* parsed = curl_url();
  if (!parsed) return std::nullopt;
  std::optional<Target> target;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr, *full = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_HOST, parsed_url->host->c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_URL, &full, 0) == CURLUE_OK) {
      bool as_written = ascii_lower(host) == *parsed_url->host;
      target = Target{as_written ? url : std::string(full), ascii_lower(scheme), *parsed_url->host, std::atol(port)};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(full);
  }
  curl_url_cleanup(parsed);
  return target;
}

// A Location read relative to the URL that answered it, the way libcurl follows one.
Result<std::string> resolve_with_curl(std::string_view location, std::string_view base) {
  CURLU* parsed = curl_url();
  if (!parsed) return std::unexpected(std::string("out of memory"));
  std::string resolved;
  char* full = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, std::string(base).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_URL, std::string(location).c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_URL, &full, 0) == CURLUE_OK)
    resolved = full;
  curl_free(full);
  curl_url_cleanup(parsed);
  if (resolved.empty()) return std::unexpected("invalid redirect location: " + echoed(location));
  return resolved;
}

bool same_origin(const std::string& a, const std::string& b) {
  auto x = target_of(a), y = target_of(b);
  return x && y && x->scheme == y->scheme && x->host == y->host && x->port == y->port;
}

bool is_request_body_header(const std::string& name) {
  auto lower = ascii_lower(name);
  return lower == "content-type" || lower == "content-encoding" || lower == "content-language" ||
         lower == "content-location";
}

// The request a redirect asks for next (Fetch standard, "HTTP-redirect fetch").
void rewrite_for_redirect(HopRequest& request, long status, std::string next_url) {
  if ((status == 303 && request.method != "GET" && request.method != "HEAD") ||
      ((status == 301 || status == 302) && request.method == "POST")) {
    request.method = "GET";
    request.body.reset();
    std::erase_if(request.headers, [](const auto& h) { return is_request_body_header(h.first); });
  }
  if (!same_origin(request.url, next_url))
    std::erase_if(request.headers, [](const auto& h) { return ascii_lower(h.first) == "authorization"; });
  request.url = std::move(next_url);
}

// The state of one hop's transfer, shared by the libcurl callbacks.
struct Hop {
  enum class Stop { None, Stalled, PrivatePeer, PlainHttp, Canceled, Caller, Error };

  const Chain* chain = nullptr;
  CURL* easy = nullptr;
  std::chrono::milliseconds stall_limit{};
  bool refuse_private_peer = false;
  bool plain_http = false;  // must end at a loopback address

  Head head;
  bool head_done = false;
  bool redirect = false;  // the head is a redirect this chain follows
  std::string location;
  std::size_t redirect_body = 0;
  Stop stop = Stop::None;
  std::string error;

  bool connected = false;
  Clock::time_point last_byte = Clock::now();
  curl_off_t bytes_seen = 0;

  void finish_head();
};

void Hop::finish_head() {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) {  // an informational head; the real one follows
    head.headers.clear();
    return;
  }
  head_done = true;
  head.status = status;
  auto found = std::ranges::find_if(head.headers, [](const auto& h) { return h.first == "location"; });
  if (found != head.headers.end()) location = found->second;
  redirect = chain->max_redirects > 0 && is_redirect_status(status) && !location.empty();
  if (!redirect && chain->on_head && !chain->on_head(head)) stop = Stop::Caller;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  size_t total = size * count;
  try {
    std::string_view line(data, total);
    if (hop->head_done) return total;  // trailers
    if (line.starts_with("HTTP/")) {
      hop->head.headers.clear();
      auto first = line.find(' ');
      auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
      hop->head.reason = second == std::string_view::npos ? "" : trim(line.substr(second + 1));
    } else if (line == "\r\n" || line == "\n") {
      hop->finish_head();
      if (hop->stop != Hop::Stop::None) return 0;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      hop->head.headers.emplace_back(ascii_lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
    }
    return total;
  } catch (const std::exception& e) {
    hop->stop = Hop::Stop::Error;
    hop->error = e.what();
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  size_t total = size * count;
  try {
    if (!hop->head_done) hop->finish_head();
    if (hop->stop != Hop::Stop::None) return 0;
    if (hop->redirect) {
      hop->redirect_body += total;
      return hop->redirect_body > kMaxRedirectBody ? 0 : total;
    }
    if (hop->chain->canceled && *hop->chain->canceled) {
      hop->stop = Hop::Stop::Canceled;
      return 0;
    }
    if (hop->chain->on_body && !hop->chain->on_body(std::string_view(data, total))) {
      hop->stop = Hop::Stop::Caller;
      return 0;
    }
    return total;
  } catch (const std::exception& e) {
    hop->stop = Hop::Stop::Error;
    hop->error = e.what();
    return 0;
  }
}

// Called about once a second and whenever data moves. The stall clock runs from the moment
// the connection is up (before that the connect limit governs) and restarts with every byte
// sent or received, heads included.
int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* hop = static_cast<Hop*>(user);
  if (hop->chain->canceled && *hop->chain->canceled) {
    hop->stop = Hop::Stop::Canceled;
    return 1;
  }
  if (!hop->connected) return 0;
  long header_bytes = 0;
  curl_easy_getinfo(hop->easy, CURLINFO_HEADER_SIZE, &header_bytes);
  curl_off_t bytes = downloaded + uploaded + header_bytes;
  auto now = Clock::now();
  if (bytes != hop->bytes_seen) {
    hop->bytes_seen = bytes;
    hop->last_byte = now;
    return 0;
  }
  if (now - hop->last_byte < hop->stall_limit) return 0;
  hop->stop = Hop::Stop::Stalled;
  return 1;
}

// Once connected, before the request is sent: a hop that follows a public host's redirect and
// went directly must not have reached a private address (a public name that resolves there),
// and plain http must end at a loopback one.
int on_prerequest(void* user, char* peer_address, char*, int, int) {
  auto* hop = static_cast<Hop*>(user);
  hop->connected = true;
  hop->last_byte = Clock::now();
  std::string_view peer = peer_address ? peer_address : "";
  if (hop->refuse_private_peer && is_private_address(peer)) {
    hop->stop = Hop::Stop::PrivatePeer;
    return CURL_PREREQFUNC_ABORT;
  }
  if (hop->plain_http && !is_loopback_address(peer)) {
    hop->stop = Hop::Stop::PlainHttp;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

curl_slist* header_list(const HopRequest& request) {
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    has_content_type |= ascii_lower(name) == "content-type";
    // "Name;" is libcurl's way of sending a header with an empty value.
    auto line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  if (!has_content_type) list = curl_slist_append(list, "Content-Type:");  // none of libcurl's own
  return list;
}

void set_method(CURL* easy, const HopRequest& request) {
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

// Whether a SOCKS proxy failed `code` before its connection was through: it could not be
// reached, broke its handshake, or never completed it within the connect limit. (A timeout
// there can also be the target's TLS handshake behind a proxy that did its part; libcurl does
// not tell the two apart, and the connection the player set up is the one that did not come up.)
bool failed_at_socks_proxy(CURLcode code) {
  return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_PROXY ||
         code == CURLE_OPERATION_TIMEDOUT;
}

// A hop that failed before its connection was through the proxy failed at the proxy: the
// proxy could not be reached, asked for or refused the credentials, refused the tunnel, or its
// own TLS or handshake failed or never completed.
std::optional<std::string> failure_at_proxy(CURL* easy, CURLcode code, const Proxy& proxy, std::string_view detail) {
  long tunnel_status = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel_status);
  if (proxy.tunnels_with_connect() ? tunnel_status == 200 : !failed_at_socks_proxy(code))
    return std::nullopt;  // the proxy had done its part: the failure is the target's
  if (tunnel_status == 407) {
    if (proxy.username.empty()) return "proxy " + proxy.name() + " asks for credentials (407)";
    return "proxy " + proxy.name() + " refused the credentials (407)";
  }
  if (code == CURLE_COULDNT_CONNECT) return "proxy " + proxy.name() + ": could not connect";
  return "proxy " + proxy.name() + ": " + std::string(detail);
}

void use_proxy(CURL* easy, const std::optional<Proxy>& proxy) {
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->url().c_str() : "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  if (!proxy || proxy->username.empty()) return;
  // Whichever scheme the proxy asks for (Basic, Digest, NTLM, Negotiate), as libcurl has them.
  curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy->username.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
}

}  // namespace

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string stall_message(std::chrono::milliseconds limit) {
  return "no data received for " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
         " s";
}

Transport::Transport(TransportSettings settings)
    : settings_(std::move(settings)),
      proxy_(settings_.proxy),
      handles_(settings_.trust, settings_.max_idle_handles) {}

std::expected<ChainAnswer, ChainFailure> Transport::run(const Chain& chain) {
  auto answer = follow(chain);
  if (!answer) answer.error().message = proxy_.without_credentials(std::move(answer.error().message));
  return answer;
}

std::expected<ChainAnswer, ChainFailure> Transport::follow(const Chain& chain) {
  using Failure = ChainFailure;
  HopRequest request = chain.request;
  bool follows_public_redirect = false;
  for (unsigned redirects = 0;; ++redirects) {
    auto target = target_of(request.url);
    if (!target) return std::unexpected(Failure{Failure::Kind::Refused, "invalid host in URL: " + echoed(request.url)});
    bool plain_http = target->scheme == "http";
    auto chosen = proxy_.for_host(target->host);
    if (!chosen) return std::unexpected(Failure{Failure::Kind::Transfer, chosen.error()});
    bool routed = handles_.routes(target->host, target->port);
    // Plain http goes to loopback only, so never through a proxy.
    std::optional<Proxy> proxy = !routed && !plain_http ? *chosen : std::nullopt;

    CURL* easy = handles_.take();
    if (!easy) return std::unexpected(Failure{Failure::Kind::Transfer, "out of memory"});
    Hop hop;
    hop.chain = &chain;
    hop.easy = easy;
    hop.stall_limit = settings_.limits.stall;
    hop.refuse_private_peer = follows_public_redirect && !proxy && !routed;
    hop.plain_http = plain_http;
    std::array<char, CURL_ERROR_SIZE> error{};
    curl_slist* headers = header_list(request);

    curl_easy_setopt(easy, CURLOPT_URL, target->url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, settings_.allow_loopback_http ? "http,https" : "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    use_proxy(easy, proxy);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // the proxy's own answer is no head of ours
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.limits.connect.count()));
    if (chain.decode_content) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_prerequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &hop);
    set_method(easy, request);
    if (chain.before_hop) chain.before_hop(easy);

    CURLcode code = curl_easy_perform(easy);
    if (code == CURLE_OK && !hop.head_done && hop.stop == Hop::Stop::None) hop.finish_head();
    std::string detail = error.data();
    if (detail.empty()) detail = curl_easy_strerror(code);
    if (code != CURLE_OK && proxy && !hop.connected) {
      if (auto at_proxy = failure_at_proxy(easy, code, *proxy, detail)) detail = std::move(*at_proxy);
    }
    if (chain.after_hop) chain.after_hop(easy);
    handles_.give_back(easy);
    curl_slist_free_all(headers);

    switch (hop.stop) {
      case Hop::Stop::PrivatePeer:
        return std::unexpected(Failure{Failure::Kind::Refused, private_redirect_refusal(request.url)});
      case Hop::Stop::PlainHttp:
        return std::unexpected(Failure{Failure::Kind::Refused, "plain http is allowed to loopback only"});
      case Hop::Stop::Canceled:
        return std::unexpected(Failure{Failure::Kind::Canceled, "request canceled"});
      case Hop::Stop::Stalled:
        return std::unexpected(Failure{Failure::Kind::Transfer, stall_message(settings_.limits.stall)});
      case Hop::Stop::Error:
        return std::unexpected(Failure{Failure::Kind::Transfer, hop.error});
      case Hop::Stop::Caller:
        return ChainAnswer{std::move(hop.head), request.url, true};
      case Hop::Stop::None:
        break;
    }
    if (chain.canceled && *chain.canceled)
      return std::unexpected(Failure{Failure::Kind::Canceled, "request canceled"});
    bool cut_redirect_body = hop.redirect && code == CURLE_WRITE_ERROR;
    if (code != CURLE_OK && !cut_redirect_body) return std::unexpected(Failure{Failure::Kind::Transfer, detail});
    if (!hop.redirect) return ChainAnswer{std::move(hop.head), request.url, false};

    if (redirects + 1 > chain.max_redirects)
      return std::unexpected(Failure{Failure::Kind::Refused, "too many redirects"});
    auto next = chain.resolve ? chain.resolve(hop.location, request.url) : resolve_with_curl(hop.location, request.url);
    if (!next) return std::unexpected(Failure{Failure::Kind::Refused, next.error()});
    auto next_target = target_of(*next);
    if (!next_target) return std::unexpected(Failure{Failure::Kind::Refused, "invalid redirect location: " + echoed(hop.location)});
    bool from_public = !is_private_address(target->host);
    if (from_public && is_private_address(next_target->host))
      return std::unexpected(Failure{Failure::Kind::Refused, private_redirect_refusal(*next)});
    follows_public_redirect = from_public;
    rewrite_for_redirect(request, hop.head.status, std::move(*next));
  }
}

}  // namespace tarnel::http
