/*
 * Runs a loopback CONNECT proxy. The constructor binds, then starts an accepting thread that gives
 * each client its own serving thread. A serving thread reads request heads with read_head and
 * answers 407 while `authorized` rejects a CONNECT. It then maps the requested host through hosts_
 * to a loopback port and relays bytes both ways until a side closes or stop_ is set. mutex_ guards
 * the connection threads, the recorded tunnels and the Digest credentials, which require_digest
 * may change while clients are being served.
 */
#include "connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace tarnel::test {
namespace {

constexpr int kPollMs = 50;

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; on an error or a zero-byte send, the
    // rest of the data is silently dropped.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// "host" of "host:port" or "[v6]:port", lower-cased.
std::string host_of_authority(const std::string& authority) {
  // rfind takes the last colon, so "[::1]:443" first yields "[::1]" and then loses its brackets;
  // with no colon at all, rfind gives npos and the whole authority is kept.
  std::string host = authority.substr(0, authority.rfind(':'));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  return host;
}

constexpr std::string_view kRealm = "tarnel-test";
constexpr std::string_view kNonce = "5f1d2c0a9b8e7d6c";
constexpr int kMostHeadsOnAConnection = 4;

std::string md5_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// The value of header `name` (matched without regard to case) in a request head, or "".
std::string header_value(const std::string& head, std::string_view name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Putting "\r\n" before the name skips the request line and keeps a header whose name only ends
  // with this one from matching. The search runs on a lower-cased copy of equal length, so its
  // offsets also cut the value from the original head.
  auto at = lower.find("\r\n" + std::string(name) + ":");
  if (at == std::string::npos) return "";
  auto start = at + 3 + name.size(), end = head.find("\r\n", start);
  auto value = head.substr(start, end - start);
  return value.substr(std::min(value.find_first_not_of(' '), value.size()));
}

// One parameter of a Digest answer (`key="value"` or `key=value`), or "".
std::string digest_parameter(const std::string& answer, const std::string& key) {
  for (std::size_t at = answer.find(key + "="); at != std::string::npos; at = answer.find(key + "=", at + 1)) {
    // A match counts only at the start of the answer or after a space or comma, so the key "nonce"
    // is never taken from inside "cnonce=".
    if (at > 0 && answer[at - 1] != ' ' && answer[at - 1] != ',') continue;
    auto start = at + key.size() + 1;
    if (start < answer.size() && answer[start] == '"') return answer.substr(start + 1, answer.find('"', start + 1) - start - 1);
    return answer.substr(start, answer.find(',', start) - start);
  }
  return "";
}

// Reads one request head (up to its blank line) into `head`, keeping what follows in `buffer`.
bool read_head(int client, std::string& buffer, std::string& head, const std::atomic<bool>& stop) {
  char chunk[16384];
  // Reading stops at the blank line, at 8192 buffered bytes or on stop_. The buffer may already
  // hold a whole later head left over from an earlier call, in which case no recv happens.
  while (buffer.find("\r\n\r\n") == std::string::npos && buffer.size() < 8192 && !stop) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    // A request begins with an upper-case method, so any other first byte ends reading. The bytes
    // stay in the buffer, which makes serve answer 400.
    if (!std::isupper(static_cast<unsigned char>(buffer[0]))) return false;  // no HTTP (a TLS hello)
  }
  auto end = buffer.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  // head keeps the final "\r\n" of its last header line, which header_value relies on to find the
  // value's end. Everything up to the blank line leaves the buffer, so bytes sent after the head
  // remain for the tunnel.
  head = buffer.substr(0, end + 2);
  buffer.erase(0, end + 4);
  return true;
}

}  // namespace

ConnectProxy::ConnectProxy(std::map<std::string, int> hosts) : hosts_(std::move(hosts)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0)
    throw std::runtime_error("connect proxy: cannot listen");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  accepting_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) <= 0) continue;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard guard(mutex_);
      connections_.emplace_back([this, client] { serve(client); });
    }
  });
}

ConnectProxy::~ConnectProxy() {
  // stop_ ends the accept loop and every serving loop within one poll period. The accepting thread
  // is joined before connections_ is swapped out, so no thread can be added after the swap.
  stop_ = true;
  if (accepting_.joinable()) accepting_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard guard(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listener_);
}

std::vector<std::string> ConnectProxy::tunnels() const {
  std::lock_guard guard(mutex_);
  return tunnels_;
}

void ConnectProxy::require_digest(std::string user, std::string password) {
  std::lock_guard guard(mutex_);
  digest_user_ = std::move(user);
  digest_password_ = std::move(password);
}

// The credentials are copied under the lock, then the answer is checked as Digest with qop "auth".
// HA1 is MD5 of user:realm:password and HA2 is MD5 of the request method and the uri taken from
// the client's answer. The expected response is MD5 of HA1:nonce:nc:cnonce:auth:HA2, all as
// lower-case hex. The username and the fixed nonce must match too. An empty user lets every
// request through.
bool ConnectProxy::authorized(const std::string& head) const {
  std::string user, password;
  {
    std::lock_guard guard(mutex_);
    user = digest_user_;
    password = digest_password_;
  }
  if (user.empty()) return true;
  auto answer = header_value(head, "proxy-authorization");
  if (!answer.starts_with("Digest ")) return false;
  auto line = head.substr(0, head.find("\r\n"));
  auto first = line.find(' ');
  auto method = line.substr(0, first);
  auto uri = digest_parameter(answer, "uri");
  auto ha1 = md5_hex(user + ":" + std::string(kRealm) + ":" + password);
  auto ha2 = md5_hex(method + ":" + uri);
  auto expected = md5_hex(ha1 + ":" + std::string(kNonce) + ":" + digest_parameter(answer, "nc") + ":" +
                          digest_parameter(answer, "cnonce") + ":auth:" + ha2);
  return digest_parameter(answer, "username") == user && digest_parameter(answer, "nonce") == kNonce &&
         digest_parameter(answer, "response") == expected;
}

void ConnectProxy::serve(int client) {
  std::string buffer, head, line;
  for (int heads = 0;; ++heads) {
    // The loop reads at most four heads. A failed read or the limit closes the connection, and it
    // answers 400 first only when unparsed bytes are still buffered, as with a TLS hello.
    if (heads == kMostHeadsOnAConnection || !read_head(client, buffer, head, stop_)) {
      // What a plain proxy answers to bytes that are no request (a client speaking TLS to it).
      if (!buffer.empty()) send_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      ::close(client);
      return;
    }
    line = head.substr(0, head.find("\r\n"));
    // A request other than CONNECT also leaves the loop and gets 405 below. A CONNECT without the
    // right Digest answer gets 407, and the loop reads the next head on the same connection.
    if (!line.starts_with("CONNECT ") || authorized(head)) break;
    send_all(client, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Digest realm=\"" +
                         std::string(kRealm) + "\", nonce=\"" + std::string(kNonce) +
                         "\", qop=\"auth\", algorithm=MD5\r\nContent-Length: 0\r\n\r\n");
  }
  auto first = line.find(' '), second = line.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos || line.substr(0, first) != "CONNECT") {
    send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::close(client);
    return;
  }
  std::string authority = line.substr(first + 1, second - first - 1);
  {
    std::lock_guard guard(mutex_);
    tunnels_.push_back(authority);
  }
  // The lookup uses the lower-cased host without its port, so "Example.TEST:8443" uses the key
  // "example.test" and the requested port is ignored. Keys holding upper case never match.
  auto known = hosts_.find(host_of_authority(authority));
  int upstream = known == hosts_.end() ? -1 : connect_loopback(known->second);
  if (upstream < 0) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::close(client);
    return;
  }
  send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
  // Bytes the client sent right behind the CONNECT head, such as an early TLS hello, reach the
  // upstream before relaying starts.
  send_all(upstream, buffer);  // bytes sent after the head
  char chunk[16384];
  while (!stop_) {
    pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    if (::poll(p, 2, kPollMs) <= 0) continue;
    bool closed = false;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(p[i].fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      send_all(p[1 - i].fd, std::string_view(chunk, static_cast<size_t>(n)));
    }
    if (closed) break;
  }
  ::close(upstream);
  ::close(client);
}

}  // namespace tarnel::test
