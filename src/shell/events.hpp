#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.hpp"

namespace tarnel::shell {

// Events for the page. `emit` may be called from any thread: events whose name the page does
// not listen to are dropped, the others are queued and delivered on the UI thread, all that are
// queued at that moment in one script, in the order they were emitted.
class EventHub final : public EventSink {
 public:
  // `post` runs a function on the UI thread; `deliver` evaluates a script in the page (UI thread).
  void connect(std::function<void(std::function<void()>)> post, std::function<void(const std::string&)> deliver);

  void emit(const std::string& name, const Json& payload) override;
  // One lock and at most one posted flush for the whole batch.
  void emit_serialized(const std::string& name, const std::vector<std::string>& payloads) override;

  // Listener counts kept for the page (UI thread, through the event plugin).
  void listen(const std::string& name);
  void unlisten(const std::string& name);
  // The page was replaced: it listens to nothing any more.
  void forget_listeners();
  bool is_listened(const std::string& name) const;

  // The script that delivers `events` ("name", payload JSON text) to the page's bridge.
  static std::string delivery_script(const std::vector<std::pair<std::string, std::string>>& events);

 private:
  void flush();
  // Posts a flush unless one is pending; `lock` is held on entry and released.
  void schedule_flush(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::map<std::string, int, std::less<>> listeners_;
  std::vector<std::pair<std::string, std::string>> queue_;
  bool flush_pending_ = false;
  std::function<void(std::function<void()>)> post_;
  std::function<void(const std::string&)> deliver_;
};

}  // namespace tarnel::shell
