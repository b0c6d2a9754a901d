#include "shell/plugins/http_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>

#include "core/text.hpp"
#include "net/handle_pool.hpp"
#include "net/http_client.hpp"
#include "shell/plugins/cookie_jar.hpp"
#include "shell/plugins/fetch_hop.hpp"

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

bool is_request_body_header(const std::string& lower_name) {
  return lower_name == "content-type" || lower_name == "content-encoding" || lower_name == "content-language" ||
         lower_name == "content-location";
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

std::string header_value(const HeaderList& headers, std::string_view lower_name) {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The state every request shares. libcurl cannot share a connection cache or a cookie engine
// between transfers that run at the same time on different threads, so each transfer has a
// handle (and a cookie engine) of its own: idle handles are pooled, which keeps their live
// connections for the next transfer, and the cookies live in our own jar. Before a hop the
// jar's cookies go into the handle; after it, what the hop changed goes back into the jar,
// under the jar's lock. Only DNS answers and TLS sessions go through libcurl's share.

struct FetchBridge::Shared {
  http::HandlePool handles;
  CookieJar jar;

  static constexpr std::size_t max_idle_handles = 32;

  explicit Shared(http::Trust trust) : handles(std::move(trust), max_idle_handles) {}

  // A handle of this transfer alone, holding exactly the jar's cookies of `cookies`.
  CURL* take_handle(const CookieJar::Cookies& cookies) {
    CURL* handle = handles.take();
    if (!handle) return nullptr;
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookie engine on, no file of libcurl's own
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    for (const auto& [key, line] : cookies) curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    return handle;
  }

  void give_back(CURL* handle) { handles.give_back(handle); }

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

http::Trust trust_of(const FetchOptions& options) {
#ifdef TARNEL_TEST_HOOKS
  return http::Trust{options.connect_to, options.ca_file};
#else
  (void)options;
  return {};
#endif
}

}  // namespace

FetchBridge::FetchBridge(FetchOptions options)
    : options_(std::move(options)), shared_(std::make_unique<Shared>(trust_of(options_))) {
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

namespace {

bool is_private_host(const url::Url& target) { return http::is_private_address(target.host.value_or("")); }

}  // namespace

Result<FetchAnswer> FetchBridge::send(std::uint32_t rid) {
  auto entry = find(rid);
  if (!entry) return std::unexpected(std::string("invalid request id"));
  if (entry->started.exchange(true)) return std::unexpected(std::string("request already sent"));
  const std::string canceled_message = "request canceled";
  if (entry->canceled) {
    release(rid);
    return std::unexpected(canceled_message);
  }

  auto method = entry->request.method;
  auto headers = entry->request.headers;
  auto body = entry->request.body;
  auto current = *url::parse(entry->request.url);
  HopAnswer answer;
  bool redirected_from_public = false;
  for (unsigned hop = 0;; ++hop) {
    answer = HopAnswer{};
    HopContext ctx{&answer, &entry->canceled, options_.max_body_bytes, options_.idle_limit};
    ctx.refuse_private_peer = redirected_from_public && !shared_->handles.routes_to_loopback();
    auto cookies_before = shared_->jar.snapshot();
    CURL* handle = shared_->take_handle(cookies_before);
    if (!handle) {
      release(rid);
      return std::unexpected(std::string("error sending request: out of memory"));
    }
    char error[CURL_ERROR_SIZE] = {0};
    auto href = current.href();
    curl_easy_setopt(handle, CURLOPT_URL, href.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    watch_hop(handle, ctx);
    curl_slist* header_list = curl_slist_append(nullptr, "Expect:");
    bool has_user_agent = false, has_content_type = false;
    for (const auto& [name, value] : headers) {
      auto lowered = ascii_lower(name);
      has_user_agent |= lowered == "user-agent";
      has_content_type |= lowered == "content-type";
      // "Name;" is libcurl's way of sending a header with an empty value.
      auto line = value.empty() ? name + ";" : name + ": " + value;
      header_list = curl_slist_append(header_list, line.c_str());
    }
    if (!has_content_type) header_list = curl_slist_append(header_list, "Content-Type:");
    if (!has_user_agent && !options_.user_agent.empty())
      curl_easy_setopt(handle, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list);

    if (method == "HEAD") {
      curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (body) {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
      if (method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    auto code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(header_list);
    shared_->jar.apply(cookies_before, Shared::cookies_of(handle));
    shared_->give_back(handle);
    shared_->jar.save(options_.cookie_jar);

    if (auto failure = hop_failure(ctx, href); failure && !entry->canceled) {
      release(rid);
      return std::unexpected(*failure);
    }
    if (entry->canceled || code == CURLE_ABORTED_BY_CALLBACK) {
      release(rid);
      return std::unexpected(canceled_message);
    }
    if (code != CURLE_OK) {
      release(rid);
      return std::unexpected("error sending request: " + std::string(error[0] ? error : curl_easy_strerror(code)));
    }
    answer.status = status;
    if (answer.status_text.empty()) answer.status_text = reason_phrase(status);

    bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    auto location = header_value(answer.headers, "location");
    if (!redirect || location.empty() || entry->request.max_redirections == 0) break;
    if (hop + 1 > entry->request.max_redirections) {
      release(rid);
      return std::unexpected(std::string("too many redirects"));
    }
    auto next = url::parse(location, &current);
    if (!next || !options_.scope.permits(*next)) {
      release(rid);
      return std::unexpected(std::string(kScopeRefusal) + echoed(next ? next->href() : location));
    }
    if (!is_private_host(current) && is_private_host(*next)) {
      release(rid);
      return std::unexpected(http::private_redirect_refusal(next->href()));
    }
    redirected_from_public = !is_private_host(current);
    if ((status == 303 && method != "GET" && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body.reset();
      std::erase_if(headers, [](const auto& h) { return is_request_body_header(ascii_lower(h.first)); });
    }
    if (next->origin() != current.origin())
      std::erase_if(headers, [](const auto& h) { return ascii_lower(h.first) == "authorization"; });
    current = std::move(*next);
  }

  FetchAnswer result{answer.status, answer.status_text, current.href(), std::move(answer.headers), rid};
  {
    std::lock_guard guard(entry->body_mutex);
    entry->body = std::move(answer.body);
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
