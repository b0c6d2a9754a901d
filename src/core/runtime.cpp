#include "core/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarnel {
namespace {

class BoundedPool final : public Runtime {
 public:
  void spawn(std::function<void()> task) override {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (queue_.size() > idle_ && threads_ < kMaxWorkers && start_worker()) return;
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

  // A task answers its own caller; what escapes it ends the task, not the worker or the process.
  static void run(std::function<void()>& task) noexcept {
    try {
      task();
    } catch (...) {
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

}  // namespace tarnel
