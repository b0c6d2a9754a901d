#pragma once
// A loopback port where nothing listens, held for the object's life (bound, never listening), so
// a connection there is refused at once. Tests route to it every private or public address they
// name as a target: code that wrongly goes there fails at once and sends no packet beyond this
// machine.
//
//   tarnel::test::ClosedPort closed;
//   .connect_to = {closed.route("10.0.0.8")}
#include <string>
#include <string_view>

namespace tarnel::test {

class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // A libcurl CONNECT_TO entry that sends `host`:`port` here.
  std::string route(std::string_view host, int port = 443) const;

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace tarnel::test
