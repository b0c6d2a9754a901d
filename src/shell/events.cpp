#include "shell/events.hpp"

namespace tarnel::shell {
namespace {

std::size_t event_bytes(const std::pair<std::string, std::string>& event) {
  return event.first.size() + event.second.size() + 4;
}

}  // namespace

void EventHub::connect(Post post, Deliver deliver) {
  std::lock_guard lock(mutex_);
  post_ = std::move(post);
  deliver_ = std::move(deliver);
}

void EventHub::emit(const std::string& name, const Json& payload) {
  std::unique_lock lock(mutex_);
  if (!listeners_.contains(name) || !post_) return;
  queue_.emplace_back(dump_compact(Json(name)), dump_compact(payload));
  queued_bytes_ += event_bytes(queue_.back());
  schedule_flush(lock);
}

void EventHub::emit_serialized(const std::string& name, const std::vector<std::string>& payloads) {
  if (payloads.empty()) return;
  std::string name_text = dump_compact(Json(name));
  std::unique_lock lock(mutex_);
  if (!listeners_.contains(name) || !post_) return;
  for (const auto& payload : payloads) {
    queue_.emplace_back(name_text, payload);
    queued_bytes_ += event_bytes(queue_.back());
  }
  schedule_flush(lock);
}

void EventHub::schedule_flush(std::unique_lock<std::mutex>& lock) {
  if (flush_pending_ || in_flight_ >= kMaxBatchesAtPage || queue_.empty()) return;
  flush_pending_ = true;
  // A backlog of a full batch or more goes out at once; otherwise wait a frame to gather more.
  auto delay = queued_bytes_ >= kMaxBatchBytes ? std::chrono::milliseconds(0) : kInterval;
  auto post = post_;
  lock.unlock();
  post(delay, [this] { flush(); });
}

std::vector<EventHub::Event> EventHub::take_batch() {
  std::vector<Event> batch;
  std::size_t bytes = 0;
  while (!queue_.empty()) {
    std::size_t size = event_bytes(queue_.front());
    if (!batch.empty() && bytes + size > kMaxBatchBytes) break;
    bytes += size;
    batch.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  queued_bytes_ -= bytes;
  return batch;
}

void EventHub::flush() {
  if (!deliver_one(true)) return;
  std::unique_lock lock(mutex_);
  schedule_flush(lock);
}

void EventHub::flush_before_answer() {
  while (deliver_one(false)) {
  }
}

bool EventHub::has_queued() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

bool EventHub::deliver_one(bool scheduled) {
  std::vector<Event> batch;
  Deliver deliver;
  std::uint64_t page = 0;
  {
    std::lock_guard lock(mutex_);
    if (scheduled) {
      flush_pending_ = false;
      if (in_flight_ >= kMaxBatchesAtPage) return false;
    }
    if (!deliver_) return false;
    batch = take_batch();
    if (batch.empty()) return false;
    ++in_flight_;
    page = page_;
    deliver = deliver_;
  }
  deliver(delivery_text(batch), [this, page] { delivered(page); });
  return true;
}

void EventHub::delivered(std::uint64_t page) {
  std::unique_lock lock(mutex_);
  if (page != page_) return;
  if (in_flight_ > 0) --in_flight_;
  schedule_flush(lock);
}

std::string EventHub::delivery_text(const std::vector<std::pair<std::string, std::string>>& events) {
  std::size_t size = 2;
  for (const auto& event : events) size += event_bytes(event);
  std::string text;
  text.reserve(size);
  text += '[';
  for (const auto& [name, payload] : events) {
    if (text.size() > 1) text += ',';
    text += '[';
    text += name;
    text += ',';
    text += payload;
    text += ']';
  }
  text += ']';
  return text;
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
  queued_bytes_ = 0;
  // A batch with the old page may never be answered; the new page starts free.
  in_flight_ = 0;
  ++page_;
}

bool EventHub::is_listened(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return listeners_.contains(name);
}

}  // namespace tarnel::shell
