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
// with routes to loopback ("host:port:127.0.0.1:port", as libcurl's CONNECT_TO), names that
// resolve to loopback ("host:port:127.0.0.1", as libcurl's RESOLVE: a name whose address is
// the machine's own, unlike a route) and the test run's CA file as the only trust anchor.
struct Trust {
  std::vector<std::string> connect_to;
  std::string ca_file;
  std::vector<std::string> resolve;
};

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

  // A handle for one transfer, clean and set up with the share handle, certificate
  // verification, no signals, and the trust's routes, names and CA file; nullptr when out of
  // memory.
  CURL* take();
  // Resets the handle (keeping its connections) for the next transfer, or frees it. Call it
  // before anything the transfer's options point to goes away.
  void give_back(CURL* handle);
  // Whether a route sends `host`:`port` to loopback (where the connection ends says nothing then).
  bool routes(std::string_view host, long port) const;

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  Trust trust_;
  std::size_t max_idle_handles_;
  CURLSH* share_ = nullptr;
  curl_slist* connect_to_ = nullptr;
  curl_slist* resolve_ = nullptr;
  static constexpr std::size_t lock_count = CURL_LOCK_DATA_LAST + 1;
  std::array<std::mutex, lock_count> locks_;
  std::mutex idle_mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace tarnel::http
