/*
 * Wires libcurl's per-transfer callbacks to a `HopContext`. Headers and body accumulate into its
 * `HopAnswer`, the progress callback checks cancellation and idle time, and the pre-request
 * callback refuses private peers when asked. The header and body callbacks stamp `last_byte`,
 * which progress compares with `idle_limit`. Each stop flag is set just as its callback aborts the
 * transfer, and `hop_failure` turns the first flag set, in the order too large, private, idle,
 * into a message.
 */
#include "shell/plugins/fetch_hop.hpp"

#include <string_view>

#include "core/text.hpp"
#include "net/handle_pool.hpp"
#include "net/http_client.hpp"

namespace tarnel::shell::plugins {
namespace {

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ctx = static_cast<HopContext*>(user);
  ctx->last_byte = HopContext::Clock::now();
  std::string_view line(data, size * count);
  // "HTTP/1.1 200 OK" gives the status text "OK", while "HTTP/2 200" has no second space and gives
  // "".
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (an interim 1xx answer came before): start the header list afresh.
    ctx->answer->headers.clear();
    auto first = line.find(' ');
    auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    ctx->answer->status_text = second == std::string_view::npos ? "" : trim(line.substr(second + 1));
    return size * count;
  }
  auto colon = line.find(':');
  // Lines without a colon, such as the blank line that ends the head, or with a leading colon are
  // skipped.
  if (colon == std::string_view::npos || colon == 0) return size * count;
  // Names are lowercased: "Content-Type: text/html" becomes ("content-type", "text/html").
  ctx->answer->headers.emplace_back(ascii_lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ctx = static_cast<HopContext*>(user);
  // Returning fewer bytes than given makes libcurl end the transfer with a write error.
  if (*ctx->canceled) return 0;
  ctx->last_byte = HopContext::Clock::now();
  // Comparing against the remaining room avoids overflowing a sum. With a maximum of 10, a body of
  // 8 and a chunk of 3, 3 > 2 sets `too_large`.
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
  // Idleness is recomputed on every call, and a nonzero return aborts the transfer.
  ctx->idle = HopContext::Clock::now() - ctx->last_byte > ctx->idle_limit;
  return ctx->idle ? 1 : 0;
}

int on_prerequest(void* user, char* peer_address, char*, int, int) {
  auto* ctx = static_cast<HopContext*>(user);
  // A missing peer address is checked as the empty string.
  ctx->private_peer = ctx->refuse_private_peer && http::is_private_address(peer_address ? peer_address : "");
  return ctx->private_peer ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

}  // namespace

void watch_hop(CURL* handle, HopContext& ctx) {
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &ctx);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &ctx);
  // Progress callbacks are off unless this is cleared, and both cancellation and the idle check
  // depend on them.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &ctx);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &on_prerequest);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &ctx);
}

std::optional<std::string> hop_failure(const HopContext& ctx, const std::string& href) {
  if (ctx.too_large) return "response body too large";
  if (ctx.private_peer) return http::private_redirect_refusal(href);
  if (ctx.idle) {
    // The limit is truncated to whole seconds, so 1500 ms reports "1 s".
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ctx.idle_limit).count();
    return "error sending request: no data received for " + std::to_string(seconds) + " s";
  }
  return std::nullopt;
}

}  // namespace tarnel::shell::plugins
