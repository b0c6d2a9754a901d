// The shared worker pool: bounded, queuing beyond the bound, and safe from throwing tasks.
#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarnel {
namespace {

// Counts finished tasks and lets the test wait for a number of them.
class Finished {
 public:
  void one() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return count_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(Runtime, BurstQueuesBeyondTheBoundAndEveryTaskRuns) {
  constexpr int kBurst = 500;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  Finished finished;
  for (int i = 0; i < kBurst; ++i) {
    Runtime::shared().spawn([&] {
      int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a blocking task
      --running;
      finished.one();
    });
  }
  ASSERT_TRUE(finished.wait_for(kBurst));
  EXPECT_LE(most.load(), static_cast<int>(Runtime::kMaxWorkers));
  EXPECT_GT(most.load(), static_cast<int>(Runtime::kBaseWorkers)) << "blocking tasks ran one after another";
}

TEST(Runtime, ThrowingTasksEndOnlyThemselves) {
  Finished finished;
  for (int i = 0; i < static_cast<int>(Runtime::kMaxWorkers) + 1; ++i) {
    Runtime::shared().spawn([] { throw std::runtime_error("task failed"); });
    Runtime::shared().spawn([] { throw 42; });
  }
  Runtime::shared().spawn([&] { finished.one(); });
  EXPECT_TRUE(finished.wait_for(1));
}

}  // namespace
}  // namespace tarnel
