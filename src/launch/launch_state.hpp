#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "core/events.hpp"
#include "core/guarded.hpp"
#include "launch/log_capture.hpp"
#include "platform/process.hpp"

namespace tarnel::launch {

// The games started by this launcher, their log buffers and the next id. Lives as long as the
// process; the two maps are never locked together.
class LaunchState {
 public:
  LaunchState() = default;
  ~LaunchState() { events_->close(); }
  LaunchState(const LaunchState&) = delete;
  LaunchState& operator=(const LaunchState&) = delete;

  // Running games until a wait observes their exit.
  Guarded<std::map<std::uint64_t, std::unique_ptr<platform::ChildProcess>>> processes;
  // Every started game's buffer, kept for the whole run.
  Guarded<std::map<std::uint64_t, std::shared_ptr<LogBuffer>>> buffers;

  std::uint64_t take_id() { return next_id_.fetch_add(1); }
  void attach_events(EventSink& sink) { events_->attach(sink); }
  const std::shared_ptr<EventGate>& events() const { return events_; }

 private:
  std::atomic<std::uint64_t> next_id_{0};
  std::shared_ptr<EventGate> events_ = std::make_shared<EventGate>();
};

}  // namespace tarnel::launch
