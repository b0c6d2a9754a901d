#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tarnel {

// The async runtime: detached tasks on a bounded pool of worker threads. The pool grows while
// every worker is busy, up to kMaxWorkers; beyond that tasks wait in order for a free worker.
// The bound is far above what the page runs at once, so tasks may block (a download, a process
// wait, a pause) without starving others. Idle workers above the base size end after a while.
// An exception escaping a task ends that task only. Nothing waits for or cancels a task.
class Runtime {
 public:
  static constexpr std::size_t kBaseWorkers = 4;
  static constexpr std::size_t kMaxWorkers = 64;

  static Runtime& shared();
  virtual ~Runtime() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

// Tasks of one kind that run at most `width` at once on a runtime, in the order they were
// spawned. The others wait in the lane itself, holding no worker: a burst of a thousand costs
// a thousand queued functions, not a thousand blocked threads. A worker that ends one of the
// lane's tasks goes on with the lane's next one, so the lane's work stays on `width` workers.
// An exception escaping a task ends that task only.
class Lane {
 public:
  explicit Lane(std::size_t width, Runtime& runtime = Runtime::shared()) : width_(width), runtime_(runtime) {}
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  void spawn(std::function<void()> task);

 private:
  void run_in_turn(std::function<void()> task);

  const std::size_t width_;
  Runtime& runtime_;
  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;  // only while `width_` tasks run
  std::size_t running_ = 0;
};

}  // namespace tarnel
