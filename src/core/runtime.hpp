#pragma once
#include <functional>

namespace tarnel {

// The async runtime: detached tasks on worker threads. The pool grows when every worker is
// busy, so a task may block (a download, a process wait, a pause) without starving others.
// Idle workers above the base size end after a while. Nothing waits for or cancels a task.
class Runtime {
 public:
  static Runtime& shared();
  virtual ~Runtime() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace tarnel
