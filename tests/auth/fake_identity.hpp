#pragma once
// A fake Microsoft identity platform for the sign-in tests: the loopback HTTPS server answering
// scripted replies on the device-code and token endpoints, reached through a client of its own
// that routes login.microsoftonline.com to it and trusts only the throwaway CA.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/identity.hpp"
#include "core/command.hpp"
#include "support/https_server.hpp"
#include "net/http_client.hpp"

namespace tarnel::test {

// The keyring entry that holds the refresh token.
inline const std::string token_service(config::identifier);
inline const std::string token_account(config::refresh_token_account);
inline const std::string device_code_endpoint = "/consumers/oauth2/v2.0/devicecode";
inline const std::string token_endpoint = "/consumers/oauth2/v2.0/token";

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool hold = false;             // wait for release() before answering
  std::size_t short_by = 0;      // announce the body but close this many bytes early
};

class FakeIdentity {
 public:
  FakeIdentity() : client_(make_test_client(server_)) {
    for (const auto& path : {device_code_endpoint, token_endpoint}) {
      server_.on_post(path, [this, path](const httplib::Request&, httplib::Response& res) { answer(path, res); });
    }
  }
  ~FakeIdentity() { release(); }

  http::Client& client() { return *client_; }
  HttpsServer& server() { return server_; }

  void script(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    if (reply.hold) released_ = false;
    replies_[path].push_back(std::move(reply));
  }
  std::vector<RecordedRequest> requests(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : server_.requests()) {
      if (r.path == path) out.push_back(std::move(r));
    }
    return out;
  }
  // Waits (bounded) until a held reply has a request waiting on it.
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return holding_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void answer(const std::string& path, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    auto& queue = replies_[path];
    if (queue.empty()) {
      res.status = 500;
      res.set_content("no scripted reply", "text/plain");
      return;
    }
    ScriptedReply reply = std::move(queue.front());
    queue.pop_front();
    if (reply.hold) {
      ++holding_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
      --holding_;
    }
    lock.unlock();
    res.status = reply.status;
    if (reply.short_by == 0) {
      res.set_content(reply.body, reply.content_type);
      return;
    }
    auto body = std::make_shared<std::string>(std::move(reply.body));
    const std::size_t sent = body->size() - reply.short_by;
    res.set_content_provider(body->size(), reply.content_type,
                             [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= sent) return false;
                               sink.write(body->data() + offset, sent - offset);
                               return true;
                             });
  }

  HttpsServer server_;
  std::unique_ptr<http::Client> client_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::deque<ScriptedReply>> replies_;
  int holding_ = 0;
  bool released_ = false;
};

// Runs a registered command the way the bridge does (its arguments read inside the call).
inline CommandResult call(const CommandTable& table, const std::string& name, Json args = Json::object()) {
  const CommandSpec* spec = table.find(name);
  if (!spec) return std::unexpected("no command " + name);
  return spec->run(Args(name, CallPayload{std::move(args)}));
}

}  // namespace tarnel::test
