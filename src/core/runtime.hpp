#pragma once
#include <cstddef>
#include <functional>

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

}  // namespace tarnel
