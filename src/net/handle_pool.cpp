#include "net/handle_pool.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/text.hpp"

namespace tarnel::http {
namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("build http client");
  });
}

// The target host of a "host:port:connect-host:connect-port" route, or empty.
std::string_view route_target(std::string_view route) {
  auto last = route.rfind(':');
  if (last == std::string_view::npos) return {};
  std::string_view head = route.substr(0, last);
  auto third = head.rfind(':');
  if (third == std::string_view::npos) return {};
  return head.substr(third + 1);
}

}  // namespace

bool is_loopback_address(std::string_view host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  return host.starts_with("127.") &&
         std::ranges::all_of(host, [](unsigned char c) { return std::isdigit(c) != 0 || c == '.'; });
}

namespace {

// Four decimal parts of 0-255, or nothing.
std::optional<std::array<unsigned, 4>> ipv4_parts(std::string_view host) {
  std::array<unsigned, 4> parts{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto end = host.find('.');
    if ((i == 3) != (end == std::string_view::npos)) return std::nullopt;
    auto part = host.substr(0, end);
    if (part.empty() || part.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    parts[i] = value;
    if (end != std::string_view::npos) host.remove_prefix(end + 1);
  }
  return parts;
}

bool is_private_ipv4(const std::array<unsigned, 4>& a) {
  return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 100 && (a[1] & 0xc0) == 64) ||
         (a[0] == 169 && a[1] == 254) || (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168) ||
         (a[0] == 198 && (a[1] & 0xfe) == 18);
}

bool is_private_ipv6(std::string_view host) {
  std::string text = ascii_lower(host);
  if (text == "::" || text == "::1") return true;
  for (std::string_view mapped : {"::ffff:", "::"}) {
    if (text.starts_with(mapped)) {
      auto v4 = ipv4_parts(std::string_view(text).substr(mapped.size()));
      if (v4) return is_private_ipv4(*v4);
    }
  }
  auto first = std::string_view(text).substr(0, text.find(':'));
  if (first.empty() || first.size() > 4 || text.find(':') == std::string::npos) return false;
  unsigned value = 0;
  for (char c : first) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10);
  }
  return (value & 0xfe00) == 0xfc00 || (value & 0xffc0) == 0xfe80;
}

}  // namespace

bool is_private_address(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  while (host.ends_with('.')) host.remove_suffix(1);
  std::string name = ascii_lower(host);
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  if (name.find(':') != std::string::npos) return is_private_ipv6(name);
  auto v4 = ipv4_parts(name);
  return v4 && is_private_ipv4(*v4);
}

std::string private_redirect_refusal(std::string_view target) {
  return "redirect to a private address refused: " + std::string(target);
}

HandlePool::HandlePool(Trust trust, std::size_t max_idle_handles)
    : trust_(std::move(trust)), max_idle_handles_(max_idle_handles) {
  global_init_once();
  share_ = curl_share_init();
  if (!share_) throw std::runtime_error("build http client");
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &HandlePool::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &HandlePool::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  std::erase_if(trust_.connect_to, [](const std::string& route) { return !is_loopback_address(route_target(route)); });
  for (const auto& route : trust_.connect_to) connect_to_ = curl_slist_append(connect_to_, route.c_str());
}

HandlePool::~HandlePool() {
  for (CURL* handle : idle_) curl_easy_cleanup(handle);
  curl_share_cleanup(share_);
  curl_slist_free_all(connect_to_);
}

void HandlePool::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<HandlePool*>(self)->locks_[static_cast<std::size_t>(data) % lock_count].lock();
}

void HandlePool::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<HandlePool*>(self)->locks_[static_cast<std::size_t>(data) % lock_count].unlock();
}

CURL* HandlePool::take() {
  CURL* handle = nullptr;
  {
    std::lock_guard guard(idle_mutex_);
    if (!idle_.empty()) {
      handle = idle_.back();
      idle_.pop_back();
    }
  }
  if (handle) {
    // A handle comes back to any user clean: no cookies of its last one. libcurl 7.88's reset
    // also drops the cookie file list without freeing it, so that is cleared first.
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
    curl_easy_reset(handle);  // keeps its live connections
  } else {
    handle = curl_easy_init();
    if (!handle) return nullptr;
  }
  curl_easy_setopt(handle, CURLOPT_SHARE, share_);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (connect_to_) {
    curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to_);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
  }
  if (!trust_.ca_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, trust_.ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
  return handle;
}

void HandlePool::give_back(CURL* handle) {
  {
    std::lock_guard guard(idle_mutex_);
    if (idle_.size() < max_idle_handles_) {
      idle_.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(handle);
}

}  // namespace tarnel::http
