// The shared worker pool: bounded, queuing beyond the bound, and safe from throwing tasks.
#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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

// A lane runs at most its width of tasks at once, takes them in the order they came (when task n
// starts, all but at most width - 1 of those before it have ended), and a task that throws
// gives its place back.
TEST(Lane, RunsItsWidthAtOnceInOrderAndThrowingTasksGiveTheirPlaceBack) {
  constexpr int kWidth = 3, kBurst = 200;
  Lane& lane = *new Lane(kWidth);  // never destroyed: a worker may still be in it after the last task
  std::mutex mutex;
  int running = 0, most = 0, ended = 0;
  std::vector<int> ended_before(kBurst, -1);
  Finished finished;
  for (int i = 0; i < kBurst; ++i) {
    lane.spawn([&, i] {
      {
        std::lock_guard lock(mutex);
        most = std::max(most, ++running);
        ended_before[i] = ended;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      {
        std::lock_guard lock(mutex);
        --running;
        ++ended;
      }
      finished.one();
      if (i % 10 == 0) throw std::runtime_error("task failed");
    });
  }
  ASSERT_TRUE(finished.wait_for(kBurst));
  std::lock_guard lock(mutex);
  EXPECT_EQ(most, kWidth);
  for (int i = 0; i < kBurst; ++i) ASSERT_GE(ended_before[i], i - kWidth + 1) << "task " << i << " ran out of turn";
}

}  // namespace
}  // namespace tarnel
