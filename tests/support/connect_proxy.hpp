#pragma once
// A loopback HTTP proxy for C++ tests, as a player's proxy on a corporate network: it answers
// "CONNECT host:port" by opening a tunnel to the loopback port it knows for that host name (the
// proxy resolves names itself, as a real one does) and relays bytes both ways. Unknown hosts
// answer 502, any other request 405, bytes that are no request (TLS) 400. `require_digest` makes it a proxy that knows only Digest
// authentication (RFC 7616, MD5, qop "auth"), as on a domain network: a CONNECT without the right
// answer gets 407 and a challenge, on a connection that stays open for the next try.
//
//   tarnel::test::ConnectProxy proxy({{"libraries.minecraft.net", server.port()}});
//   client with https_proxy = proxy.url()
//   proxy.tunnels();   // "host:port" of every CONNECT received, in order
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {

class ConnectProxy {
 public:
  explicit ConnectProxy(std::map<std::string, int> hosts);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> tunnels() const;
  void require_digest(std::string user, std::string password);

 private:
  void serve(int client);
  bool authorized(const std::string& head) const;

  std::map<std::string, int> hosts_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepting_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<std::string> tunnels_;
  std::string digest_user_, digest_password_;  // empty user: no authentication asked
};

}  // namespace tarnel::test
