#pragma once

// Helpers of the plugin tests: a private temporary folder, a throwaway certificate authority made
// with the openssl tool, and a cpp-httplib HTTPS (or plain HTTP) server on loopback.

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace plugins_test {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-plugins-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A CA and one server certificate for the given DNS names (plus 127.0.0.1), made per run.
struct Certificates {
  std::filesystem::path ca, cert, key;
};

inline Certificates make_certificates(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  std::string san = "subjectAltName=IP:127.0.0.1";
  for (const auto& n : names) san += ",DNS:" + n;
  write_text(folder / "ext.cnf", san + "\nbasicConstraints=CA:FALSE\n");
  auto run = [&](const std::string& command) {
    std::string full = "cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(full.c_str()), 0) << command;
  };
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run("openssl req -x509 " + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Throwaway Test CA'" +
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  run("openssl req " + ec + " -keyout server.key -out server.csr -subj '/CN=" + names.front() + "'");
  run("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
      " -extfile ext.cnf");
  return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

// A loopback server run on its own thread; routes are added before `start`.
class LoopbackServer {
 public:
  explicit LoopbackServer(const Certificates* tls = nullptr) {
    if (tls)
      server_ = std::make_unique<httplib::SSLServer>(tls->cert.c_str(), tls->key.c_str());
    else
      server_ = std::make_unique<httplib::Server>();
  }
  ~LoopbackServer() { stop(); }

  httplib::Server& routes() { return *server_; }

  int start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return port_;
  }
  void stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace plugins_test
