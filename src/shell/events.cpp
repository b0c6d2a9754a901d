#include "shell/events.hpp"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarnel::shell {
namespace {

// The closing "]]" of a batch's text.
constexpr std::size_t kClosing = 2;

// What one waiting droppable event holds: its payload and its share of the queue, roughly.
std::size_t held_bytes(const std::string& payload) { return payload.capacity() + 64; }

// A backlog at least this large gives its memory back once the page has caught up.
constexpr std::size_t kReleasedBacklog = 4 << 20;

}  // namespace

void EventHub::connect(Post post, Deliver deliver) {
  std::lock_guard lock(mutex_);
  post_ = std::move(post);
  deliver_ = std::move(deliver);
}

void EventHub::emit(const std::string& name, const Json& payload) {
  std::string payload_text = dump_compact(payload);
  std::unique_lock lock(mutex_);
  if (!listeners_.contains(name) || !post_) return;
  enqueue(name_index(name), false, 0, std::move(payload_text));
  schedule_flush(lock);
}

void EventHub::emit_serialized(const std::string& name, const std::vector<std::string>& payloads) {
  if (payloads.empty()) return;
  std::unique_lock lock(mutex_);
  if (!listeners_.contains(name) || !post_) return;
  std::uint32_t index = name_index(name);
  for (const auto& payload : payloads) enqueue(index, false, 0, payload);
  schedule_flush(lock);
}

void EventHub::emit_droppable(const std::string& name, std::uint64_t source, std::vector<std::string> payloads) {
  if (payloads.empty()) return;
  std::unique_lock lock(mutex_);
  if (!listeners_.contains(name) || !post_) return;
  std::uint32_t index = name_index(name);
  for (auto& payload : payloads) enqueue(index, true, source, std::move(payload));
  if (droppable_bytes_ > kMaxDroppableBytes) drop_oldest();
  schedule_flush(lock);
}

std::uint32_t EventHub::name_index(const std::string& name) {
  auto [it, added] = name_indexes_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
  if (added) names_.push_back({name, dump_compact(Json(name))});
  return it->second;
}

void EventHub::enqueue(std::uint32_t name, bool droppable, std::uint64_t source, std::string payload) {
  queued_bytes_ += payload.size() + 1;
  if (droppable) droppable_bytes_ += held_bytes(payload);
  queue_.push_back(Queued{name, droppable, source, std::move(payload)});
  backlog_peak_ = std::max(backlog_peak_, queued_bytes_);
}

void EventHub::drop_oldest() {
  // Dropping down to three quarters of the bound keeps the next lines from dropping one by one.
  auto it = queue_.begin();
  while (droppable_bytes_ > kMaxDroppableBytes / 4 * 3 && it != queue_.end()) {
    if (!it->droppable) {
      ++it;
      continue;
    }
    queued_bytes_ -= it->payload.size() + 1;
    droppable_bytes_ -= held_bytes(it->payload);
    ++dropped_[{it->name, it->source}];
    it = queue_.erase(it);
  }
}

void EventHub::schedule_flush(std::unique_lock<std::mutex>& lock) {
  if (flush_pending_ || in_flight_ >= kMaxBatchesAtPage || (queue_.empty() && dropped_.empty())) return;
  flush_pending_ = true;
  // A backlog of a full batch or more goes out at once; otherwise wait a frame to gather more.
  auto delay = queued_bytes_ + kClosing > kMaxBatchBytes ? std::chrono::milliseconds(0) : kInterval;
  auto post = post_;
  lock.unlock();
  post(delay, [this] { flush(); });
}

std::string EventHub::take_batch() {
  std::string text;
  // Room for a full batch and the NUL the page's string value gets, so that neither copies it.
  text.reserve(std::min(queued_bytes_ + 256, kMaxBatchBytes) + 1);
  std::uint32_t run = 0;
  auto add = [&](std::uint32_t name, const std::string& payload) {
    bool new_run = text.empty() || run != name;
    text += text.empty() ? "[" : new_run ? "]," : ",";
    if (new_run) {
      text += names_[name].json;
      text += ",[";
      run = name;
    }
    text += payload;
  };
  for (const auto& [key, count] : dropped_) {
    const auto& [name, source] = key;
    std::string notice = names_[name].raw + "-dropped";
    if (!listeners_.contains(notice)) continue;
    add(name_index(notice), dump_compact(Json{{"id", source}, {"dropped", count}}));
  }
  dropped_.clear();
  while (!queue_.empty()) {
    Queued& next = queue_.front();
    std::size_t growth = 2 + names_[next.name].json.size() + 2 + next.payload.size();
    if (!text.empty() && text.size() + growth + kClosing > kMaxBatchBytes) break;
    add(next.name, next.payload);
    queued_bytes_ -= next.payload.size() + 1;
    if (next.droppable) droppable_bytes_ -= held_bytes(next.payload);
    queue_.pop_front();
  }
  if (text.empty()) return text;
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

bool EventHub::deliver_one(bool scheduled) {
  std::string batch;
  Deliver deliver;
  std::uint64_t page = 0;
  bool caught_up = false;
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
    if (queue_.empty() && backlog_peak_ >= kReleasedBacklog) {
      caught_up = true;
      backlog_peak_ = 0;
    }
  }
  deliver(std::move(batch), [this, page] { delivered(page); });
  if (caught_up) release_backlog_memory();
  return true;
}

void EventHub::release_backlog_memory() {
#if defined(__GLIBC__)
  // The allocator keeps the freed pages of a long backlog (made on the readers' threads) for
  // good otherwise.
  malloc_trim(0);
#endif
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
  queue_.clear();
  dropped_.clear();
  queued_bytes_ = 0;
  droppable_bytes_ = 0;
  // A batch with the old page may never be answered; the new page starts free.
  in_flight_ = 0;
  ++page_;
}

bool EventHub::is_listened(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return listeners_.contains(name);
}

}  // namespace tarnel::shell
