#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/runtime.hpp"
#include "core/text.hpp"
#include "net/handle_pool.hpp"

namespace tarnel::http {
namespace {

struct Policy {
  std::vector<std::string> connect_to;
  std::string ca_file;
  bool allow_loopback_http = false;
};

// libcurl refuses blanks and raw non-ASCII bytes in a URL; browsers percent-encode them.
std::string encode_url_for_transfer(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One transfer: the state the libcurl callbacks share.
struct Transfer {
  const Request* request = nullptr;
  const std::function<bool(std::string_view)>* sink = nullptr;
  CURL* easy = nullptr;
  Response response;
  Headers pending_headers;
  bool head_done = false;
  bool stopped_by_caller = false;
  std::optional<std::string> callback_error;
  bool allow_loopback_http = false;
  bool routed_to_loopback = false;
  std::uint64_t received = 0;  // of the final response's body
  bool redirected_from_public = false;  // the request under way follows a public host's redirect

  void reserve_announced_body();
  void refuse_private_redirect(const std::string& location);
  void finish_head() {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) {  // an informational head; the real one follows
      pending_headers.clear();
      return;
    }
    auto location = std::ranges::find_if(pending_headers, [](const auto& h) { return h.first == "location"; });
    if (is_redirect_status(status) && location != pending_headers.end()) {  // followed by libcurl, unless refused here
      refuse_private_redirect(location->second);
      pending_headers.clear();
      return;
    }
    head_done = true;
    response.status = status;
    response.headers = std::move(pending_headers);
    pending_headers.clear();
    if (!sink) reserve_announced_body();
    if (request->on_head && !request->on_head(response.status, response.headers)) stopped_by_caller = true;
  }
};

// The body is kept in memory: room for the length the response announces is taken at once
// (up to a bound, as the announcement is the server's word), not grown chunk by chunk.
void Transfer::reserve_announced_body() {
  constexpr curl_off_t most = 16 << 20;
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return;
  response.body.reserve(static_cast<size_t>(std::min(length, most)));
}

// The host of `url`, read relative to `base` when given; empty when it is no URL.
std::string host_of(const char* url, const char* base = nullptr) {
  std::string host;
  CURLU* parsed = curl_url();
  char* part = nullptr;
  bool read = parsed && (!base || curl_url_set(parsed, CURLUPART_URL, base, 0) == CURLUE_OK) &&
              curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK;
  if (read && curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
  curl_free(part);
  curl_url_cleanup(parsed);
  return host;
}

// A redirect from a public host to a private or loopback one is refused before it is followed;
// any other marks the next request as following a public host's redirect (or not).
void Transfer::refuse_private_redirect(const std::string& location) {
  char* current = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
  if (!current) return;
  redirected_from_public = !is_private_address(host_of(current));
  if (redirected_from_public && is_private_address(host_of(location.c_str(), current)))
    callback_error = private_redirect_refusal(location);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t total = size * count;
  try {
    std::string_view line(data, total);
    if (t->head_done) return total;  // trailers
    if (line.starts_with("HTTP/")) {
      t->pending_headers.clear();
    } else if (line == "\r\n" || line == "\n") {
      t->finish_head();
      if (t->stopped_by_caller || t->callback_error) return 0;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->pending_headers.emplace_back(ascii_lower(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return total;
  } catch (const std::exception& e) {
    t->callback_error = e.what();
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t total = size * count;
  try {
    if (!t->head_done) t->finish_head();
    if (t->stopped_by_caller) return 0;
    t->received += total;
    if (t->request->known_size && t->received > *t->request->known_size) {
      t->callback_error = "body longer than its known size of " + std::to_string(*t->request->known_size) + " bytes";
      return 0;
    }
    if (t->sink && !(*t->sink)(std::string_view(data, total))) {
      t->stopped_by_caller = true;
      return 0;
    }
    if (!t->sink) t->response.body.append(data, total);
    return total;
  } catch (const std::exception& e) {
    t->callback_error = e.what();
    return 0;
  }
}

// Before each request of a transfer (the first and every redirect): a redirect from a public
// host that connected to a private address (a public name that resolves there) is refused, and
// plain http (test hooks only) must end at a loopback address.
int on_prerequest(void* user, char* primary_ip, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  char* url = nullptr;
  curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url);
  std::string_view effective = url ? url : "";
  std::string_view peer = primary_ip ? primary_ip : "";
  if (t->redirected_from_public && !t->routed_to_loopback && is_private_address(peer)) {
    t->callback_error = private_redirect_refusal(effective);
    return CURL_PREREQFUNC_ABORT;
  }
  if (t->allow_loopback_http && ascii_lower(effective.substr(0, 7)) == "http://" && !is_loopback_address(peer)) {
    t->callback_error = "plain http is allowed to loopback only";
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

class CurlClient final : public Client {
 public:
  explicit CurlClient(Policy policy)
      : allow_loopback_http_(policy.allow_loopback_http),
        handles_(Trust{std::move(policy.connect_to), std::move(policy.ca_file)}, max_idle_handles) {}

  Result<Response> send(const Request& request) override { return perform(request, nullptr); }

  Result<Response> send_streaming(const Request& request,
                                  const std::function<bool(std::string_view)>& sink) override {
    return perform(request, &sink);
  }

 private:
  Result<Response> perform(const Request& request,
                           const std::function<bool(std::string_view)>* sink) {
    CURL* easy = handles_.take();
    if (!easy) return std::unexpected("out of memory");
    Transfer t;
    t.request = &request;
    t.sink = sink;
    t.easy = easy;
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    headers = curl_slist_append(headers, "Expect:");
    std::string url = encode_url_for_transfer(request.url);

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer.data());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    const char* protocols = allow_loopback_http_ ? "http,https" : "https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    t.allow_loopback_http = allow_loopback_http_;
    t.routed_to_loopback = handles_.routes_to_loopback();
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_prerequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    set_method(easy, request);

    CURLcode code = curl_easy_perform(easy);
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    t.response.final_url = effective ? effective : request.url;
    if (code == CURLE_OK && !t.head_done) t.finish_head();  // a head with no body and no blank-line callback
    handles_.give_back(easy);
    curl_slist_free_all(headers);

    if (code == CURLE_OK || (t.stopped_by_caller && !t.callback_error)) return std::move(t.response);
    if (t.callback_error) return std::unexpected(*t.callback_error);
    std::string detail = error_buffer.data();
    return std::unexpected(detail.empty() ? std::string(curl_easy_strerror(code)) : detail);
  }

  static void set_method(CURL* easy, const Request& request) {
    if (request.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
      }
      if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }

  // As many as the workers that can run transfers at once, so a full pool of downloads finds
  // its connections again instead of handshaking anew.
  static constexpr size_t max_idle_handles = Runtime::kMaxWorkers;

  bool allow_loopback_http_;
  HandlePool handles_;
};

Policy& configured_policy() {
  static Policy policy;
  return policy;
}

#ifdef TARNEL_TEST_HOOKS
Policy policy_from(TestHooks hooks) {
  return Policy{std::move(hooks.connect_to), std::move(hooks.ca_file), hooks.allow_loopback_http};
}
#endif

}  // namespace

Client& shared_client() {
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

std::string status_text(long status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

#ifdef TARNEL_TEST_HOOKS
void set_test_hooks(TestHooks hooks) { configured_policy() = policy_from(std::move(hooks)); }

std::unique_ptr<Client> make_client(TestHooks hooks) { return std::make_unique<CurlClient>(policy_from(std::move(hooks))); }
#endif

}  // namespace tarnel::http
