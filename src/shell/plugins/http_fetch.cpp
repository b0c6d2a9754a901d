#include "shell/plugins/http_fetch.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "net/handle_pool.hpp"
#include "net/http_client.hpp"
#include "platform/files.hpp"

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

// One received answer of one hop.
struct HopAnswer {
  long status = 0;
  std::string status_text;
  HeaderList headers;
  std::string body;
};

std::string header_value(const HeaderList& headers, std::string_view lower_name) {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return {};
}

}  // namespace

bool FetchScope::permits(const url::Url& target) const {
  if (target.scheme != "https" && target.scheme != "http") return false;
  if (target.scheme == "http" && !http::is_loopback_address(target.host.value_or(""))) return false;
  bool allowed = std::any_of(allow.begin(), allow.end(), [&](const auto& p) { return p.matches(target); });
  bool denied = std::any_of(deny.begin(), deny.end(), [&](const auto& p) { return p.matches(target); });
  return allowed && !denied;
}

Result<FetchScope> FetchScope::compile(const std::vector<std::string>& allow, const std::vector<std::string>& deny) {
  FetchScope scope;
  for (const auto* list : {&allow, &deny}) {
    for (const auto& text : *list) {
      auto pattern = url::UrlPattern::compile(text);
      if (!pattern) return std::unexpected("invalid url pattern: " + text);
      (list == &allow ? scope.allow : scope.deny).push_back(std::move(*pattern));
    }
  }
  return scope;
}

// ---------------------------------------------------------------------------------------------
// The state every request shares. libcurl cannot share a connection cache or a cookie engine
// between transfers that run at the same time on different threads, so each transfer has a
// handle (and a cookie engine) of its own: idle handles are pooled, which keeps their live
// connections for the next transfer, and the cookies live in our own jar. Before a hop the
// jar's cookies go into the handle; after it, what the hop changed goes back into the jar,
// under the jar's lock. Only DNS answers and TLS sessions go through libcurl's share.

// A cookie as libcurl lists it: one Netscape cookie-file line, "domain flag path secure expiry
// name value" separated by tabs (the domain may carry a "#HttpOnly_" prefix).
struct CookieLine {
  static std::optional<std::string> identity(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (fields.size() < 7) {
      auto tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 7) return std::nullopt;
    auto domain = fields[0];
    if (domain.starts_with("#HttpOnly_")) domain.remove_prefix(10);
    std::string key(domain);
    key.append("\t").append(fields[2]).append("\t").append(fields[5]);
    return key;
  }
};

class CookieJar {
 public:
  using Cookies = std::map<std::string, std::string>;  // identity -> line

  Cookies snapshot() const {
    std::lock_guard guard(mutex_);
    return cookies_;
  }
  // What one transfer saw (`before`) and left (`after`): cookies it added, changed or removed
  // are applied; everything else another transfer did meanwhile stays.
  void apply(const Cookies& before, const Cookies& after) {
    std::lock_guard guard(mutex_);
    for (const auto& [key, line] : after) {
      auto was = before.find(key);
      if (was == before.end() || was->second != line) cookies_[key] = line;
    }
    for (const auto& [key, line] : before) {
      if (!after.contains(key)) cookies_.erase(key);
    }
  }
  void add_line(std::string_view line) {
    if (auto key = CookieLine::identity(line)) {
      std::lock_guard guard(mutex_);
      cookies_[*key] = std::string(line);
    }
  }
  std::string text() const {
    std::lock_guard guard(mutex_);
    std::string out = "# Netscape HTTP Cookie File\n";
    for (const auto& [key, line] : cookies_) out.append(line).push_back('\n');
    return out;
  }

 private:
  mutable std::mutex mutex_;
  Cookies cookies_;
};

struct FetchBridge::Shared {
  http::HandlePool handles;
  CookieJar jar;
  std::mutex jar_file_mutex;
  std::string jar_written;  // the jar text last written (or loaded)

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
      if (auto key = CookieLine::identity(item->data)) out[*key] = item->data;
    }
    curl_slist_free_all(cookies);
    return out;
  }

  // Reads the jar file's cookie lines into the jar.
  void load_jar(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    jar_written = text.str();
    std::istringstream lines(jar_written);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0)) continue;
      jar.add_line(line);
    }
  }

  // Writes the jar when its cookies changed since the last write. Failures leave the old file.
  void save_jar(const std::filesystem::path& path) {
    if (path.empty()) return;
    std::lock_guard guard(jar_file_mutex);
    auto text = jar.text();
    if (text == jar_written) return;
    if (write_private_file_atomically(path, text)) jar_written = std::move(text);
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
  if (!options_.cookie_jar.empty()) shared_->load_jar(options_.cookie_jar);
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
  if (!is_token(request.method)) return std::unexpected("invalid http method: " + request.method);
  auto upper = request.method;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // The standard method names are normalised the way a browser's fetch does.
  for (auto name : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"})
    if (upper == name) request.method = upper;
  if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK")
    return std::unexpected("invalid http method: " + request.method);
  HeaderList headers;
  for (auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return std::unexpected("invalid header: " + name);
    if (!is_managed_header(ascii_lower(name))) headers.emplace_back(name, trim(value));
  }
  request.headers = std::move(headers);
  auto target = url::parse(request.url);
  if (!target || !options_.scope.permits(*target)) return std::unexpected(std::string(kScopeRefusal) + request.url);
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

using Clock = std::chrono::steady_clock;

struct HopContext {
  HopAnswer* answer;
  const std::atomic<bool>* canceled;
  std::size_t max_body_bytes;
  std::chrono::milliseconds idle_limit;
  bool refuse_private_peer = false;  // a redirect from a public host: where it connects is checked
  Clock::time_point last_byte = Clock::now();
  bool too_large = false;
  bool idle = false;
  bool private_peer = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ctx = static_cast<HopContext*>(user);
  ctx->last_byte = Clock::now();
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (an interim 1xx answer came before): start the header list afresh.
    ctx->answer->headers.clear();
    auto first = line.find(' ');
    auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    ctx->answer->status_text = second == std::string_view::npos ? "" : trim(line.substr(second + 1));
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return size * count;
  ctx->answer->headers.emplace_back(ascii_lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ctx = static_cast<HopContext*>(user);
  if (*ctx->canceled) return 0;
  ctx->last_byte = Clock::now();
  if (size * count > ctx->max_body_bytes - ctx->answer->body.size()) {
    ctx->too_large = true;
    return 0;
  }
  ctx->answer->body.append(data, size * count);
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ctx = static_cast<HopContext*>(user);
  if (*ctx->canceled) return 1;
  ctx->idle = Clock::now() - ctx->last_byte > ctx->idle_limit;
  return ctx->idle ? 1 : 0;
}

int on_prerequest(void* user, char* peer_address, char*, int, int) {
  auto* ctx = static_cast<HopContext*>(user);
  ctx->private_peer = ctx->refuse_private_peer && http::is_private_address(peer_address ? peer_address : "");
  return ctx->private_peer ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

bool is_private_host(const url::Url& target) { return http::is_private_address(target.host.value_or("")); }

// What ended a hop that the bridge itself stopped (not the page's abort).
std::optional<std::string> hop_failure(const HopContext& ctx, const std::string& href) {
  if (ctx.too_large) return "response body too large";
  if (ctx.private_peer) return http::private_redirect_refusal(href);
  if (ctx.idle) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ctx.idle_limit).count();
    return "error sending request: no data received for " + std::to_string(seconds) + " s";
  }
  return std::nullopt;
}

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
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &ctx);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &ctx);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &on_prerequest);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &ctx);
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
    shared_->save_jar(options_.cookie_jar);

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
      return std::unexpected(std::string(kScopeRefusal) + (next ? next->href() : location));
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

// ---------------------------------------------------------------------------------------------
// Bridge commands.

namespace {

Result<HeaderList> read_header_list(const Json& value) {
  HeaderList out;
  if (value.is_null()) return out;
  if (value.is_object()) {
    for (const auto& [name, v] : value.items()) {
      if (!v.is_string()) return std::unexpected("invalid type: " + describe_json_value(v) + ", expected a string");
      out.emplace_back(name, v.get<std::string>());
    }
    return out;
  }
  if (!value.is_array()) return std::unexpected("invalid type: " + describe_json_value(value) + ", expected a sequence");
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return std::unexpected("invalid type: " + describe_json_value(pair) + ", expected a header pair");
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

Result<FetchRequest> read_client_config(const Json& value) {
  if (!value.is_object()) return std::unexpected("invalid type: " + describe_json_value(value) + ", expected struct ClientConfig");
  FetchRequest request;
  auto field = [&](const char* key) -> const Json* {
    auto it = value.find(key);
    return it == value.end() || it->is_null() ? nullptr : &*it;
  };
  if (auto* method = field("method")) {
    TARNEL_TRY(text, json_to_string(*method));
    request.method = text;
  }
  auto* url_value = field("url");
  if (!url_value) return std::unexpected(std::string("missing field `url`"));
  TARNEL_TRY(url_text, json_to_string(*url_value));
  request.url = url_text;
  if (auto* headers = field("headers")) {
    TARNEL_TRY(list, read_header_list(*headers));
    request.headers = std::move(list);
  }
  if (auto* data = field("data")) {
    TARNEL_TRY(encoded, json_to_string(*data));
    auto bytes = base64_decode(encoded);
    if (!bytes) return std::unexpected(std::string("invalid base64 body"));
    request.body = std::move(*bytes);
  }
  if (auto* max = field("maxRedirections")) {
    TARNEL_TRY(count, json_to_u32(*max));
    request.max_redirections = count;
  }
  return request;
}

Json header_json(const HeaderList& headers) {
  auto out = Json::array();
  for (const auto& [name, value] : headers) out.push_back(Json::array({name, value}));
  return out;
}

}  // namespace

CommandResult FetchBridge::fetch_command(const Args& args) {
  TARNEL_TRY(request, args.read<FetchRequest>("clientConfig", read_client_config));
  TARNEL_TRY(rid, create(std::move(request)));
  return Json(rid);
}

CommandResult FetchBridge::send_command(const Args& args) {
  TARNEL_TRY(rid, args.u32("rid"));
  TARNEL_TRY(answer, send(rid));
  return Json{{"status", answer.status},
              {"statusText", answer.status_text},
              {"url", answer.url},
              {"headers", header_json(answer.headers)},
              {"rid", answer.rid}};
}

CommandResult FetchBridge::read_body_command(const Args& args) {
  TARNEL_TRY(rid, args.u32("rid"));
  TARNEL_TRY(chunk, read_body(rid));
  return Json{{"data", base64_encode(chunk.data)}, {"done", chunk.done}};
}

CommandResult FetchBridge::cancel_command(const Args& args) {
  TARNEL_TRY(rid, args.u32("rid"));
  cancel(rid);
  return Json(nullptr);
}

CommandResult FetchBridge::cancel_body_command(const Args& args) {
  TARNEL_TRY(rid, args.u32("rid"));
  cancel_body(rid);
  return Json(nullptr);
}

// ---------------------------------------------------------------------------------------------

Result<void> write_private_file_atomically(const std::filesystem::path& target, const std::string& bytes) {
  std::error_code ec;
  auto folder = target.parent_path();
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected("create " + folder.string() + ": " + ec.message());
    ::chmod(folder.c_str(), 0700);
  }
  auto temporary = target;
  temporary += ".tmp-" + std::to_string(::getpid());
  auto written = platform::write_file_atomically(target, temporary, bytes,
                                                 {.create_mode = std::filesystem::perms(0600), .final_mode = std::filesystem::perms(0600), .reuse_temporary = true});
  if (!written) {
    auto step = written.error().step == platform::AtomicWriteError::Step::Rename ? "rename " : "write ";
    return std::unexpected(step + temporary.string() + ": " + written.error().message);
  }
  return {};
}

}  // namespace tarnel::shell::plugins
