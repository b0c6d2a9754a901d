// One million game lines through the launcher's capture (1000-line buffer, log file and one
// event per line through the shell's event hub, delivered in batches as on the UI thread) against the same writer drained by `cat > /dev/null`.
// Prints both times, their ratio and the resident memory after 10% and after 100% of the lines.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "launch/commands.hpp"
#include "shell/events.hpp"
#include "platform/process.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A stand-in for the UI thread's main loop: runs posted work in order.
class UiThread {
 public:
  UiThread() : thread_([this] { run(); }) {}
  ~UiThread() {
    post({});
    thread_.join();
  }
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    ready_.notify_one();
  }
  // Waits until everything posted so far has run.
  void drain() {
    std::promise<void> done;
    post([&] { done.set_value(); });
    done.get_future().wait();
  }

 private:
  void run() {
    while (true) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return !queue_.empty(); });
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      if (!work) return;
      work();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
};

// The shell's event hub, delivering its scripts into /dev/null, counted on the way in.
class CountingSink final : public tarnel::EventSink {
 public:
  explicit CountingSink(UiThread& ui) : null_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {
    // Flushes run at once rather than a frame later: the bench counts events in, not their pace out.
    hub_.connect([&ui](std::chrono::milliseconds, std::function<void()> work) { ui.post(std::move(work)); },
                 [this](const std::string& script, std::function<void()> done) {
                   (void)!::write(null_, script.data(), script.size());
                   ++scripts_;
                   done();
                 });
    hub_.listen("launch-log");
  }
  void emit(const std::string& name, const tarnel::Json& payload) override {
    hub_.emit(name, payload);
    std::lock_guard lock(mutex_);
    // The waiting bench thread is woken only at the mark it waits for.
    if (++count_ == target_) changed_.notify_all();
  }
  void emit_serialized(const std::string& name, const std::vector<std::string>& payloads) override {
    hub_.emit_serialized(name, payloads);
    std::lock_guard lock(mutex_);
    long before = count_;
    count_ += static_cast<long>(payloads.size());
    if (before < target_ && count_ >= target_) changed_.notify_all();
  }
  // Scripts handed to the page so far (UI thread).
  long scripts() const { return scripts_; }
  bool wait_for(long count, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    target_ = count;
    return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
  }

 private:
  int null_;
  std::atomic<long> scripts_{0};
  tarnel::shell::EventHub hub_;
  std::mutex mutex_;
  std::condition_variable changed_;
  long count_ = 0;
  long target_ = -1;
};

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <writer> <scratch dir> [lines]\n", argv[0]);
    return 2;
  }
  const std::string writer = argv[1];
  const std::filesystem::path scratch = argv[2];
  const long lines = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1000000;

  auto start = Clock::now();
  auto piped = tarnel::platform::run_and_capture(
      "/bin/sh", {"-c", "\"$0\" \"$1\" | cat > /dev/null", writer, std::to_string(lines)}, std::chrono::minutes(5));
  double baseline = seconds_since(start);
  if (!piped || piped->exit_code != 0) {
    std::fprintf(stderr, "baseline failed\n");
    return 1;
  }

  tarnel::CommandTable table;
  tarnel::launch::LaunchState state;
  UiThread ui;
  CountingSink sink(ui);
  tarnel::launch::register_launch_commands(table, state, sink);
  std::filesystem::create_directories(scratch / "game");
  tarnel::CallPayload payload;
  payload.object = {{"spec",
                     {{"javaPath", writer}, {"mainClass", std::to_string(lines)}, {"gameDir", (scratch / "game").string()}}}};

  long before = resident_kib();
  start = Clock::now();
  auto handle = table.find("launch_spawn")->run(tarnel::Args("launch_spawn", payload));
  if (!handle) {
    std::fprintf(stderr, "%s\n", handle.error().c_str());
    return 1;
  }
  if (!sink.wait_for(lines / 10, std::chrono::minutes(5))) return 1;
  long at_tenth = resident_kib();
  if (!sink.wait_for(lines, std::chrono::minutes(5))) return 1;
  // A delivered batch may post the next one: drain until a round hands over nothing.
  for (long before = -1; before != sink.scripts();) {
    before = sink.scripts();
    ui.drain();
  }
  double captured = seconds_since(start);
  long at_end = resident_kib();

  auto log_size = std::filesystem::file_size(scratch / "game/logs/tarnel-launcher.log");
  std::printf("lines: %ld (log file %ju bytes)\n", lines, static_cast<std::uintmax_t>(log_size));
  std::printf("writer | cat > /dev/null: %.3f s\n", baseline);
  std::printf("writer -> launcher capture: %.3f s\n", captured);
  std::printf("ratio (launcher / cat): %.2f\n", captured / baseline);
  std::printf("resident memory: %ld KiB before, %ld KiB after %ld lines, %ld KiB after %ld lines\n", before, at_tenth,
              lines / 10, at_end, lines);
  return 0;
}
