#pragma once

// One hop of a fetch: one libcurl transfer, watched for its headers, body, idle time and the
// address it connects to.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "shell/plugins/http_fetch.hpp"

namespace tarnel::shell::plugins {

// One received answer of one hop.
struct HopAnswer {
  long status = 0;
  std::string status_text;
  HeaderList headers;
  std::string body;
};

struct HopContext {
  using Clock = std::chrono::steady_clock;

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

// Points `handle`'s header, body, progress and pre-request callbacks at `ctx`, which outlives
// the transfer.
void watch_hop(CURL* handle, HopContext& ctx);

// What ended a hop that the bridge itself stopped (not the page's abort).
std::optional<std::string> hop_failure(const HopContext& ctx, const std::string& href);

}  // namespace tarnel::shell::plugins
