#include "net/handle_pool.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/text.hpp"
#include "net/address.hpp"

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

// The address of a "host:port:address" name, or empty.
std::string_view resolved_address(std::string_view entry) {
  auto second = entry.find(':', entry.find(':') + 1);
  return second == std::string_view::npos ? std::string_view() : entry.substr(second + 1);
}

}  // namespace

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
  std::erase_if(trust_.resolve, [](const std::string& name) { return !is_loopback_address(resolved_address(name)); });
  for (const auto& name : trust_.resolve) resolve_ = curl_slist_append(resolve_, name.c_str());
}

bool HandlePool::routes(std::string_view host, long port) const {
  std::string prefix = ascii_lower(host) + ":" + std::to_string(port) + ":";
  return std::ranges::any_of(trust_.connect_to, [&](const std::string& route) { return ascii_lower(route).starts_with(prefix); });
}

HandlePool::~HandlePool() {
  for (CURL* handle : idle_) curl_easy_cleanup(handle);
  curl_share_cleanup(share_);
  curl_slist_free_all(connect_to_);
  curl_slist_free_all(resolve_);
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
  if (!handle) handle = curl_easy_init();
  if (!handle) return nullptr;
  curl_easy_setopt(handle, CURLOPT_SHARE, share_);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (connect_to_) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to_);
  if (resolve_) curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve_);
  if (!trust_.ca_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, trust_.ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
  return handle;
}

void HandlePool::give_back(CURL* handle) {
  // A handle is kept clean: no cookies of its last user, and none of that transfer's callbacks,
  // buffers and their data, which point into a call that has ended (libcurl may still report to
  // them while it closes the handle's connections). libcurl 7.88's reset also drops the cookie
  // file list without freeing it, so that is cleared first. The reset keeps live connections.
  curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
  curl_easy_reset(handle);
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
