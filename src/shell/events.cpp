#include "shell/events.hpp"

namespace tarnel::shell {

void EventHub::connect(std::function<void(std::function<void()>)> post,
                       std::function<void(const std::string&)> deliver) {
  std::lock_guard lock(mutex_);
  post_ = std::move(post);
  deliver_ = std::move(deliver);
}

void EventHub::emit(const std::string& name, const Json& payload) {
  std::unique_lock lock(mutex_);
  if (!listeners_.contains(name) || !post_) return;
  queue_.emplace_back(dump_compact(Json(name)), dump_compact(payload));
  schedule_flush(lock);
}

void EventHub::emit_serialized(const std::string& name, const std::vector<std::string>& payloads) {
  if (payloads.empty()) return;
  std::string name_text = dump_compact(Json(name));
  std::unique_lock lock(mutex_);
  if (!listeners_.contains(name) || !post_) return;
  for (const auto& payload : payloads) queue_.emplace_back(name_text, payload);
  schedule_flush(lock);
}

void EventHub::schedule_flush(std::unique_lock<std::mutex>& lock) {
  if (flush_pending_) return;
  flush_pending_ = true;
  auto post = post_;
  lock.unlock();
  post([this] { flush(); });
}

void EventHub::flush() {
  std::vector<std::pair<std::string, std::string>> events;
  std::function<void(const std::string&)> deliver;
  {
    std::lock_guard lock(mutex_);
    events.swap(queue_);
    flush_pending_ = false;
    deliver = deliver_;
  }
  if (!events.empty() && deliver) deliver(delivery_script(events));
}

std::string EventHub::delivery_script(const std::vector<std::pair<std::string, std::string>>& events) {
  // The page gets the events as one JSON text inside a string literal and parses it itself;
  // nothing of a payload ever becomes script source.
  std::string text = "[";
  for (const auto& [name, payload] : events) {
    if (text.size() > 1) text += ',';
    text += '[';
    text += name;
    text += ',';
    text += payload;
    text += ']';
  }
  text += ']';
  return "window.__TARNEL__&&window.__TARNEL__.__deliver(" + dump_compact(Json(std::move(text))) + ");";
}

void EventHub::listen(const std::string& name) {
  std::lock_guard lock(mutex_);
  ++listeners_[name];
}

void EventHub::unlisten(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(name);
  if (it != listeners_.end() && --it->second <= 0) listeners_.erase(it);
}

void EventHub::forget_listeners() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
  queue_.clear();
}

bool EventHub::is_listened(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return listeners_.contains(name);
}

}  // namespace tarnel::shell
