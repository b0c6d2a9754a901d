#pragma once

// Helpers of the plugin tests: a server certificate of the tests' throwaway certificate
// authority, a cpp-httplib HTTPS (or plain HTTP) server on loopback and a plugin host without a
// shell.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/plugin.hpp"
#include "support/fixture.hpp"
#include "support/https_server.hpp"

namespace plugins_test {

// The throwaway CA and one server certificate of it for the given DNS names (plus 127.0.0.1).
struct Certificates {
  std::filesystem::path ca, cert, key;
};

inline Certificates make_certificates(std::vector<std::string> names) {
  names.emplace_back("127.0.0.1");
  auto identity = tarnel::test::make_server_identity(names);
  return {tarnel::test::test_ca().cert_file, identity.cert_file, identity.key_file};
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
    tarnel::test::wait_until_running(*server_);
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

// A plugin host without a shell: events and UI work are recorded, `exit` throws.
struct ExitCalled {
  int code;
};

class FakeWindow final : public tarnel::shell::Window {
 public:
  const std::string& label() const override { return label_; }
  void show() override { calls.push_back("show"); }
  void unminimize() override { calls.push_back("unminimize"); }
  void set_focus() override { calls.push_back("focus"); }
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override {}
  bool is_maximized() const override { return false; }
  bool is_decorated() const override { return false; }
  std::string title() const override { return "t"; }
  std::pair<int, int> inner_size() const override { return {1, 1}; }
  void close() override {}
  tarnel::Result<void> start_dragging() override { return {}; }
  tarnel::Result<void> start_resize_dragging(tarnel::shell::ResizeEdge) override { return {}; }
  std::vector<std::string> calls;

 private:
  std::string label_ = "main";
};

class FakeHost final : public tarnel::shell::PluginHost, public tarnel::EventSink {
 public:
  explicit FakeHost(std::vector<std::string> args = {"/usr/bin/app"}) : args_(std::move(args)) {}

  tarnel::EventSink& events() override { return *this; }
  tarnel::shell::ResourceTable& resources() override { return resources_; }
  void post_to_ui(std::function<void()> work) override {
    std::lock_guard g(mutex_);
    ui_.push_back(std::move(work));
    changed_.notify_all();
  }
  tarnel::shell::Window* window(std::string_view label) override { return label == "main" ? &main : nullptr; }
  const std::vector<std::string>& arguments() const override { return args_; }
  void on_exit(std::function<void()> hook) override { exit_hooks.push_back(std::move(hook)); }
  void on_restart_failed(std::function<void()> hook) override { restart_failed_hooks.push_back(std::move(hook)); }
  [[noreturn]] void exit(int code) override { throw ExitCalled{code}; }
  // Runs the hooks as the shell does; the new process "starts" with `restart_start`.
  tarnel::Result<void> restart() override {
    ++restarts;
    tarnel::shell::ExitHooks hooks;
    for (const auto& hook : exit_hooks) hooks.add(hook);
    for (const auto& hook : restart_failed_hooks) hooks.add_restart_failed(hook);
    return hooks.run_for_restart([this] { return restart_start; });
  }

  void emit(const std::string& name, const tarnel::Json& payload) override {
    std::lock_guard g(mutex_);
    emitted.emplace_back(name, payload);
    changed_.notify_all();
  }

  // Runs the UI work queued so far (the test thread plays the UI thread).
  void run_ui() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard g(mutex_);
      work.swap(ui_);
    }
    for (auto& w : work) w();
  }
  // Waits until `pred` holds (checked under the host's lock) or the timeout passes.
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock g(mutex_);
    return changed_.wait_for(g, timeout, [&] { return pred(); });
  }
  std::size_t queued_ui() {
    std::lock_guard g(mutex_);
    return ui_.size();
  }
  std::vector<std::pair<std::string, tarnel::Json>> events_named(const std::string& name) {
    std::lock_guard g(mutex_);
    std::vector<std::pair<std::string, tarnel::Json>> out;
    for (auto& e : emitted)
      if (e.first == name) out.push_back(e);
    return out;
  }

  FakeWindow main;
  std::vector<std::function<void()>> exit_hooks;
  std::vector<std::function<void()>> restart_failed_hooks;
  tarnel::Result<void> restart_start;  // what starting the new process answers
  std::vector<std::pair<std::string, tarnel::Json>> emitted;
  int restarts = 0;

 private:
  std::vector<std::string> args_;
  tarnel::shell::ResourceTable resources_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> ui_;
};

}  // namespace plugins_test
