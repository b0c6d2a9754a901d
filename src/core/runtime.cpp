#include "core/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarnel {
namespace {

// A task answers its own caller; what escapes it ends the task, not the worker or the process.
void run(std::function<void()>& task) noexcept {
  try {
    task();
  } catch (...) {
  }
}

class BoundedPool final : public Runtime {
 public:
  void spawn(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
      if (queue_.size() > idle_ && threads_ < kMaxWorkers && start_worker()) return;
    }
    // Woken after the lock is let go, so the worker does not wake only to wait for it.
    ready_.notify_one();
  }

 private:
  // Under the lock. Without a new thread the task waits for a busy worker.
  bool start_worker() {
    try {
      std::thread([this] { work(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    ++threads_;
    return true;
  }

  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (queue_.empty()) {
        ++idle_;
        bool woke = ready_.wait_for(lock, std::chrono::seconds(30), [this] { return !queue_.empty(); });
        --idle_;
        if (!woke && threads_ > kBaseWorkers) {
          --threads_;
          return;
        }
        continue;
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run(task);
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

}  // namespace

Runtime& Runtime::shared() {
  // Never destroyed: detached workers may still run while the process exits.
  static Runtime* runtime = new BoundedPool();
  return *runtime;
}

void Lane::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (running_ == width_) {
      waiting_.push_back(std::move(task));
      return;
    }
    ++running_;
  }
  runtime_.spawn([this, task = std::move(task)]() mutable { run_in_turn(std::move(task)); });
}

// Runs `task`, then the lane's waiting tasks, oldest first, until none waits.
void Lane::run_in_turn(std::function<void()> task) {
  while (true) {
    run(task);
    task = nullptr;
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --running_;
      return;
    }
    task = std::move(waiting_.front());
    waiting_.pop_front();
  }
}

}  // namespace tarnel
