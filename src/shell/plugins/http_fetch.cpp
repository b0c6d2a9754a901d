#include "shell/plugins/http_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>

#include "core/text.hpp"
#include "net/http_client.hpp"
#include "net/transport.hpp"
#include "shell/plugins/cookie_jar.hpp"

namespace tarnel::shell::plugins {
namespace {

constexpr std::string_view kScopeRefusal = "url not allowed on the configured scope: ";

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Headers that libcurl computes itself; a page value would contradict the real request.
bool is_managed_header(const std::string& lower_name) {
  return lower_name == "host" || lower_name == "content-length" || lower_name == "transfer-encoding" ||
         lower_name == "connection" || lower_name == "keep-alive" || lower_name == "expect" ||
         lower_name == "te" || lower_name == "upgrade" || lower_name == "accept-encoding";
}

// The statusText of an answer whose status line carries no reason phrase (HTTP/2): the
// HTTPS client's phrase for these codes, and empty for any other.
std::string reason_phrase(long status) {
  static constexpr long phrased[] = {200, 201, 202, 204, 206, 301, 302, 303, 304, 307, 308, 400,
                                     401, 403, 404, 405, 409, 410, 429, 500, 502, 503, 504};
  for (long code : phrased) {
    if (code == status) return std::string(http::reason_phrase(status));
  }
  return "";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The state every request shares. libcurl cannot share a connection cache or a cookie engine
// between transfers that run at the same time on different threads, so each transfer has a
// handle (and a cookie engine) of its own: idle handles are pooled by the transport, which
// keeps their live connections for the next transfer, and the cookies live in our own jar.
// Before a hop the jar's cookies go into the handle; after it, what the hop changed goes back
// into the jar, under the jar's lock. Only DNS answers and TLS sessions go through libcurl's
// share.

struct FetchBridge::Shared {
  http::Transport transport;
  CookieJar jar;

  explicit Shared(http::TransportSettings settings) : transport(std::move(settings)) {}

  // Puts exactly the jar's cookies of `cookies` into a hop's handle.
  static void load_cookies(CURL* handle, const CookieJar::Cookies& cookies) {
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookie engine on, no file of libcurl's own
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    for (const auto& [key, line] : cookies) curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
  }

  static CookieJar::Cookies cookies_of(CURL* handle) {
    CookieJar::Cookies out;
    curl_slist* cookies = nullptr;
    curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &cookies);
    for (auto* item = cookies; item; item = item->next) {
      if (auto key = cookie_identity(item->data)) out[*key] = item->data;
    }
    curl_slist_free_all(cookies);
    return out;
  }
};

struct FetchBridge::Entry {
  FetchRequest request;
  std::atomic<bool> canceled{false};
  std::atomic<bool> started{false};
  std::mutex body_mutex;
  bool answered = false;
  std::string body;
  std::size_t body_offset = 0;
};

namespace {

http::TransportSettings transport_of(const FetchOptions& options) {
  http::TransportSettings settings;
#ifdef TARNEL_TEST_HOOKS
  settings.trust = http::Trust{options.connect_to, options.ca_file, options.resolve};
#endif
  settings.proxy = options.proxy;
  settings.limits.stall = options.idle_limit;
  settings.allow_loopback_http = true;  // the scope permits plain http to loopback names only
  settings.max_idle_handles = FetchBridge::kMaxIdleHandles;
  return settings;
}

}  // namespace

FetchBridge::FetchBridge(FetchOptions options)
    : options_(std::move(options)), shared_(std::make_unique<Shared>(transport_of(options_))) {
  if (!options_.cookie_jar.empty()) shared_->jar.load(options_.cookie_jar);
}

FetchBridge::~FetchBridge() = default;

std::shared_ptr<FetchBridge::Entry> FetchBridge::find(std::uint32_t rid) {
  std::lock_guard guard(mutex_);
  auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second;
}

void FetchBridge::release(std::uint32_t rid) {
  std::lock_guard guard(mutex_);
  entries_.erase(rid);
}

Result<std::uint32_t> FetchBridge::create(FetchRequest request) {
  if (!is_token(request.method)) return std::unexpected("invalid http method: " + echoed(request.method));
  auto upper = request.method;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // The standard method names are normalised the way a browser's fetch does.
  for (auto name : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"})
    if (upper == name) request.method = upper;
  if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK")
    return std::unexpected("invalid http method: " + request.method);
  HeaderList headers;
  for (auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return std::unexpected("invalid header: " + echoed(name));
    if (!is_managed_header(ascii_lower(name))) headers.emplace_back(name, trim(value));
  }
  request.headers = std::move(headers);
  auto target = url::parse(request.url);
  if (!target || !options_.scope.permits(*target)) return std::unexpected(std::string(kScopeRefusal) + echoed(request.url));
  request.url = target->href();

  auto entry = std::make_shared<Entry>();
  entry->request = std::move(request);
  std::lock_guard guard(mutex_);
  auto rid = next_rid_++;
  entries_.emplace(rid, std::move(entry));
  return rid;
}

void FetchBridge::cancel(std::uint32_t rid) {
  if (auto entry = find(rid)) {
    entry->canceled = true;
    bool answered;
    {
      std::lock_guard guard(entry->body_mutex);
      answered = entry->answered;
    }
    if (answered) release(rid);
  }
}

void FetchBridge::cancel_body(std::uint32_t rid) {
  if (auto entry = find(rid)) {
    entry->canceled = true;
    release(rid);
  }
}

Result<FetchAnswer> FetchBridge::send(std::uint32_t rid) {
  auto entry = find(rid);
  if (!entry) return std::unexpected(std::string("invalid request id"));
  if (entry->started.exchange(true)) return std::unexpected(std::string("request already sent"));
  const std::string canceled_message = "request canceled";
  if (entry->canceled) {
    release(rid);
    return std::unexpected(canceled_message);
  }

  http::Chain chain;
  chain.request.method = entry->request.method;
  chain.request.url = entry->request.url;
  chain.request.headers = entry->request.headers;
  chain.request.body = entry->request.body;
  bool has_user_agent = std::ranges::any_of(chain.request.headers, [](const auto& h) { return ascii_lower(h.first) == "user-agent"; });
  if (!has_user_agent && !options_.user_agent.empty()) chain.request.headers.emplace_back("User-Agent", options_.user_agent);
  chain.max_redirects = std::min(entry->request.max_redirections, http::kMaxRedirects);
  chain.decode_content = true;
  chain.canceled = &entry->canceled;
  // Every hop's target is read as the page's URL parser reads it and must lie in the scope.
  chain.resolve = [this](std::string_view location, std::string_view base) -> Result<std::string> {
    auto current = url::parse(base);
    auto next = current ? url::parse(location, &*current) : std::nullopt;
    if (!next || !options_.scope.permits(*next))
      return std::unexpected(std::string(kScopeRefusal) + echoed(next ? next->href() : std::string(location)));
    return next->href();
  };
  CookieJar::Cookies cookies_before;
  chain.before_hop = [&](CURL* handle) {
    cookies_before = shared_->jar.snapshot();
    Shared::load_cookies(handle, cookies_before);
  };
  chain.after_hop = [&](CURL* handle) {
    shared_->jar.apply(cookies_before, Shared::cookies_of(handle));
    shared_->jar.save(options_.cookie_jar);
  };
  std::string body;
  bool too_large = false;
  chain.on_body = [&](std::string_view chunk) {
    if (chunk.size() > options_.max_body_bytes - body.size()) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  };

  auto answer = shared_->transport.run(chain);
  if (entry->canceled) {
    release(rid);
    return std::unexpected(canceled_message);
  }
  if (too_large) {
    release(rid);
    return std::unexpected(std::string("response body too large"));
  }
  if (!answer) {
    release(rid);
    auto& failure = answer.error();
    if (failure.kind == http::ChainFailure::Kind::Transfer) return std::unexpected("error sending request: " + failure.message);
    return std::unexpected(std::move(failure.message));
  }
  auto status_text = answer->head.reason.empty() ? reason_phrase(answer->head.status) : answer->head.reason;
  FetchAnswer result{answer->head.status, status_text, answer->final_url, std::move(answer->head.headers), rid};
  {
    std::lock_guard guard(entry->body_mutex);
    entry->body = std::move(body);
    entry->answered = true;
  }
  return result;
}

Result<BodyChunk> FetchBridge::read_body(std::uint32_t rid, std::size_t max_bytes) {
  auto entry = find(rid);
  if (!entry) return std::unexpected(std::string("invalid response id"));
  BodyChunk chunk;
  {
    std::lock_guard guard(entry->body_mutex);
    if (!entry->answered) return std::unexpected(std::string("response not received yet"));
    auto count = std::min(max_bytes, entry->body.size() - entry->body_offset);
    chunk.data = entry->body.substr(entry->body_offset, count);
    entry->body_offset += count;
    chunk.done = entry->body_offset == entry->body.size();
  }
  if (chunk.done) release(rid);
  return chunk;
}

}  // namespace tarnel::shell::plugins
