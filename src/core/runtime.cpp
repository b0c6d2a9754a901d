#include "core/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tarnel {
namespace {

class GrowingPool final : public Runtime {
 public:
  void spawn(std::function<void()> task) override {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (queue_.size() > static_cast<std::size_t>(idle_)) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    } else {
      ready_.notify_one();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (queue_.empty()) {
        ++idle_;
        bool woke = ready_.wait_for(lock, std::chrono::seconds(30), [this] { return !queue_.empty(); });
        --idle_;
        if (!woke && threads_ > kBaseThreads) {
          --threads_;
          return;
        }
        continue;
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  static constexpr int kBaseThreads = 4;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  int idle_ = 0;
  int threads_ = 0;
};

}  // namespace

Runtime& Runtime::shared() {
  // Never destroyed: detached workers may still run while the process exits.
  static Runtime* runtime = new GrowingPool();
  return *runtime;
}

}  // namespace tarnel
