#include "shell/events.hpp"

namespace tarnel::shell {
namespace {

// The closing "]]" of a batch's text.
constexpr std::size_t kClosing = 2;

}  // namespace

void EventHub::connect(Post post, Deliver deliver) {
  std::lock_guard lock(mutex_);
  post_ = std::move(post);
  deliver_ = std::move(deliver);
}

void EventHub::emit(const std::string& name, const Json& payload) {
  std::string name_text = dump_compact(Json(name));
  std::string payload_text = dump_compact(payload);
  std::unique_lock lock(mutex_);
  if (!listeners_.contains(name) || !post_) return;
  append(name_text, payload_text);
  schedule_flush(lock);
}

void EventHub::emit_serialized(const std::string& name, const std::vector<std::string>& payloads) {
  if (payloads.empty()) return;
  std::string name_text = dump_compact(Json(name));
  std::unique_lock lock(mutex_);
  if (!listeners_.contains(name) || !post_) return;
  for (const auto& payload : payloads) append(name_text, payload);
  schedule_flush(lock);
}

void EventHub::append(const std::string& name, const std::string& payload) {
  auto starts_run = [&](const Batch& batch) { return batch.text.empty() || batch.name != name; };
  // `[` or `,` or `],` before a run's `"name",[`, or `,` alone within a run.
  auto growth = [&](const Batch& batch) {
    if (!starts_run(batch)) return 1 + payload.size();
    return (batch.text.empty() ? 1 : 2) + name.size() + 2 + payload.size();
  };
  if (batches_.empty() || (!batches_.back().text.empty() &&
                           batches_.back().text.size() + growth(batches_.back()) + kClosing > kMaxBatchBytes)) {
    bool backlog = !batches_.empty();
    batches_.emplace_back();
    // Behind a full batch this one will fill too: grow it once.
    if (backlog) batches_.back().text.reserve(kMaxBatchBytes);
  }
  Batch& batch = batches_.back();
  bool new_run = starts_run(batch);
  batch.text += batch.text.empty() ? "[" : new_run ? "]," : ",";
  if (new_run) {
    batch.text += name;
    batch.text += ",[";
    batch.name = name;
  }
  batch.text += payload;
}

void EventHub::schedule_flush(std::unique_lock<std::mutex>& lock) {
  if (flush_pending_ || in_flight_ >= kMaxBatchesAtPage || batches_.empty()) return;
  flush_pending_ = true;
  // A backlog of a full batch or more goes out at once; otherwise wait a frame to gather more.
  auto delay = batches_.size() > 1 ? std::chrono::milliseconds(0) : kInterval;
  auto post = post_;
  lock.unlock();
  post(delay, [this] { flush(); });
}

std::string EventHub::take_batch() {
  if (batches_.empty()) return {};
  std::string text = std::move(batches_.front().text);
  batches_.pop_front();
  text += "]]";
  return text;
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
  return !batches_.empty();
}

bool EventHub::deliver_one(bool scheduled) {
  std::string batch;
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
  deliver(std::move(batch), [this, page] { delivered(page); });
  return true;
}

void EventHub::delivered(std::uint64_t page) {
  std::unique_lock lock(mutex_);
  if (page != page_) return;
  if (in_flight_ > 0) --in_flight_;
  schedule_flush(lock);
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
  batches_.clear();
  // A batch with the old page may never be answered; the new page starts free.
  in_flight_ = 0;
  ++page_;
}

bool EventHub::is_listened(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return listeners_.contains(name);
}

}  // namespace tarnel::shell
