#pragma once
#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::http {

// Where transfers connect and whom they trust. Empty in the product; test-hook builds fill it
// with routes to loopback ("host:port:127.0.0.1:port", as libcurl's CONNECT_TO) and the test
// run's CA file as the only trust anchor.
struct Trust {
  std::vector<std::string> connect_to;
  std::string ca_file;
};

// "localhost", "[::1]", "::1" or a dotted address starting with "127.".
bool is_loopback_address(std::string_view host);

// A host (a name or an address, IPv6 with or without brackets) on this machine or a private
// network: loopback, "*.localhost", 0.0.0.0/8, 10/8, 100.64/10, 169.254/16, 172.16/12,
// 192.168/16, 198.18/15, ::, fc00::/7, fe80::/10 and IPv4 addresses mapped into IPv6. A redirect
// from a public host to one of these is a request the page or a remote server could not make
// itself, so redirects there are refused unless they start on such a host.
bool is_private_address(std::string_view host);

// The message of such a refused redirect.
std::string private_redirect_refusal(std::string_view target);

// libcurl easy handles for transfers that may run at the same time on different threads. The
// handles share DNS answers and TLS sessions through one share handle (libcurl's shared
// connection cache is not safe across concurrent threads); idle handles keep their live
// connections, so a finished transfer's connection serves the next one.
class HandlePool {
 public:
  // Routes of `trust` whose target is not a loopback address are dropped.
  HandlePool(Trust trust, std::size_t max_idle_handles);
  ~HandlePool();
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;

  // A handle for one transfer, reset and set up with the share handle, certificate
  // verification, no signals, and the trust's routes and CA file; nullptr when out of memory.
  CURL* take();
  // Keeps the handle (and its connections) for the next transfer, or frees it.
  void give_back(CURL* handle);
  // Test-hook routes send every host to loopback, so where a connection ends says nothing then.
  bool routes_to_loopback() const { return connect_to_ != nullptr; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  Trust trust_;
  std::size_t max_idle_handles_;
  CURLSH* share_ = nullptr;
  curl_slist* connect_to_ = nullptr;
  static constexpr std::size_t lock_count = CURL_LOCK_DATA_LAST + 1;
  std::array<std::mutex, lock_count> locks_;
  std::mutex idle_mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace tarnel::http
