/*
 * Runs a child process, kills it with SIGKILL, and keeps each line of its output with the time it
 * arrived; it also holds the helpers the kill tests use to judge what survived. A feeder thread
 * writes the child's input. A reader thread splits the output into lines under a mutex and wakes
 * the caller through a condition variable. The caller kills the child, reaps it, and joins both
 * threads before closing the descriptors. Each test's figures are added into one total that a
 * gtest environment prints after the last test, and a single seeded random source serves every
 * random choice.
 */
#include "kill_support.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/hex.hpp"
#include "support/fixture.hpp"

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

// A function-local static, so the totals exist before any test's report adds to them, whatever
// order static objects in other files start in.
Figures& totals() {
  static Figures figures;
  return figures;
}

class TotalsPrinter : public ::testing::Environment {
 public:
  // Passes a copy because report adds its argument into totals() itself; passing the live object
  // would make the same counters both the source and the target of those additions.
  void TearDown() override { report("in all", Figures(totals())); }
};
// Registered during static initialisation, so gtest owns the printer and calls its TearDown once,
// after every test has run.
const auto* const totals_printer = ::testing::AddGlobalTestEnvironment(new TotalsPrinter);
// Writes to a killed child must fail with EPIPE, not end this process.
const bool pipe_signal_ignored = (::signal(SIGPIPE, SIG_IGN), true);

}  // namespace

void report(const char* what, const Figures& f) {
  std::printf("kill test %s: %d kills tried (%d after the first write), %d documents checked, %d lost, %d mixed\n",
              what, f.kills, f.after_first_write, f.checked, f.lost, f.mixed);
  auto& t = totals();
  // Five separate additions joined by the comma operator, one per counter.
  t.kills += f.kills, t.after_first_write += f.after_first_write, t.checked += f.checked, t.lost += f.lost,
      t.mixed += f.mixed;
}

std::mt19937& random_source() {
  // Seeded once, on first use: from TARNEL_KILL_SEED when it is set (std::stoul throws on text
  // that is not a number), otherwise from random_device. The seed is printed so a failing run can
  // be repeated with it.
  static std::mt19937 source = [] {
    unsigned seed = std::random_device{}();
    if (const char* given = std::getenv("TARNEL_KILL_SEED")) seed = static_cast<unsigned>(std::stoul(given));
    std::printf("kill test seed: %u (TARNEL_KILL_SEED repeats it)\n", seed);
    return std::mt19937(seed);
  }();
  return source;
}

namespace {

// `run_and_kill` with a moment to kill at: `moment` is asked between waits for output.
RunOutput run_and_kill_at(const std::vector<std::string>& argv, const Environment& environment, std::string input,
                          std::chrono::microseconds delay, std::size_t enough, const std::function<bool()>& moment) {
  auto [pid, input_fd, output_fd] = spawn_piped(argv, environment);

  // Input goes out from its own thread, so a child that stops reading cannot block the wait below.
  // A short write keeps the rest for the next write, and a failed write ends the feeder.
  std::thread feeder([fd = input_fd, input = std::move(input)] {
    std::string_view rest = input;
    while (!rest.empty()) {
      auto n = ::write(fd, rest.data(), rest.size());
      if (n <= 0) break;  // the child is gone
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  RunOutput output;
  std::mutex mutex;
  std::condition_variable grown;
  const auto started = std::chrono::steady_clock::now();
  // A line may be split across reads, so bytes collect in partial and only complete lines are
  // moved out. Each line gets the time of the read that completed it, counted from started. A last
  // fragment with no newline is never recorded.
  std::thread reader([fd = output_fd, &output, &mutex, &grown, started] {
    char buffer[65536];
    std::string partial;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      partial.append(buffer, static_cast<std::size_t>(n));
      auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
      std::lock_guard lock(mutex);
      for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
        output.lines.push_back(partial.substr(0, end));
        output.arrivals.push_back(now);
      }
      grown.notify_all();
    }
  });
  {
    // The delay is counted from here, after the child and both threads have started.
    const auto deadline = std::chrono::steady_clock::now() + delay;
    std::unique_lock lock(mutex);
    // With enough = SIZE_MAX, the default, this never holds, so only the deadline ends the wait.
    auto answered = [&] { return output.lines.size() >= enough; };
    if (!moment) {
      grown.wait_until(lock, deadline, answered);
    } else {
      // The moment is a state of the disk, which no event here reports: it is looked at again
      // at each line of output and every few hundred microseconds in between.
      while (!answered() && std::chrono::steady_clock::now() < deadline) {
        // The lock is released around moment() so the reader can keep appending lines while the
        // probe looks at the disk.
        lock.unlock();
        bool now = moment();
        lock.lock();
        if (now) break;
        grown.wait_for(lock, 200us, answered);
      }
    }
  }
  ::kill(pid, SIGKILL);
  // Reaping the child before joining the reader means the child's end of the output pipe is
  // closed, so the reader's read returns 0 and the loop ends.
  int status = 0;
  ::waitpid(pid, &status, 0);
  reader.join();
  ::close(input_fd);  // after the kill, so the feeder's writes end with EPIPE rather than EOF
  feeder.join();
  ::close(output_fd);
  return output;
}

// One compact JSON call per line, the form the driver reads.
std::string input_of(const std::vector<Json>& calls) {
  std::string input;
  for (const auto& call : calls) input += dump_compact(call) + "\n";
  return input;
}

}  // namespace

RunOutput run_and_kill(const std::vector<std::string>& argv, const Environment& environment, std::string input,
                       std::chrono::microseconds delay, std::size_t enough) {
  // A null moment selects the plain timed wait.
  return run_and_kill_at(argv, environment, std::move(input), delay, enough, nullptr);
}

RunOutput run_driver_and_kill(const Environment& environment, const std::vector<Json>& calls,
                              std::chrono::microseconds delay, std::size_t enough) {
  return run_and_kill({driver_program().string()}, environment, input_of(calls), delay, enough);
}

RunOutput run_driver_and_kill_when(const Environment& environment, const std::vector<Json>& calls,
                                   const std::function<bool()>& moment, std::size_t enough, std::chrono::seconds limit) {
  // limit becomes the delay, so the run ends at the limit only if neither the moment nor enough
  // lines came first.
  return run_and_kill_at({driver_program().string()}, environment, input_of(calls), limit, enough, moment);
}

KillWindow window_of(const RunOutput& calm, std::size_t last) {
  // A calm run with no output gives no times to go by, so a fixed window from 2 ms to 300 ms is
  // used.
  if (calm.arrivals.empty()) return {2ms, 300ms};
  auto to = calm.arrivals[std::min(last, calm.arrivals.size() - 1)];
  return {calm.arrivals.front() * 7 / 10, std::max(to, calm.arrivals.front() + 1ms)};
}

std::vector<long> answered_ids(const RunOutput& output) {
  std::vector<long> ids;
  for (const auto& line : output.lines) {
    // Lines that do not parse, events, failures and answers without an integer id are skipped, so
    // only successful answers remain, in output order.
    auto answer = parse_json(line);
    if (answer && answer->is_object() && answer->value("ok", false) && answer->contains("id") &&
        (*answer)["id"].is_number_integer())
      ids.push_back((*answer)["id"].get<long>());
  }
  return ids;
}

std::string sha1_hex(std::string_view bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  // Hashes the exact bytes, so a file that was cut or mixed gives a digest different from the
  // expected one.
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return lower_hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string random_text(std::size_t size) {
  std::string text(size, 'a');
  // Lowercase letters drawn from the shared source, so the text follows from the seed.
  for (auto& c : text) c = static_cast<char>('a' + random_source()() % 26);
  return text;
}

std::optional<long> number_field(const std::string& text, const char* key) {
  auto parsed = parse_json(text);
  // A parse failure, a non-object, a missing key or a non-integer value all give nullopt, which
  // check treats as text no write sent.
  if (!parsed || !parsed->is_object() || !parsed->contains(key) || !(*parsed)[key].is_number_integer())
    return std::nullopt;
  return (*parsed)[key].get<long>();
}

void VersionedDocument::check(Figures& figures, const std::function<std::optional<long>(const std::string&)>& version_of) {
  // Each call counts one check and adds at most one lost or mixed figure.
  ++figures.checked;
  auto text = read_file_if_there(file_);
  if (!text) {
    // A missing file is a loss only once some version was answered; before that, the file may
    // never have been written.
    if (last_answered_ >= 0) {
      ++figures.lost;
      ADD_FAILURE() << file_ << " is gone after version " << last_answered_ << " was written";
    }
    return;
  }
  auto version = version_of(*text);
  // An unknown version number, or bytes that differ from what was sent under that number, counts
  // as mixed. The byte comparison catches a cut or mixed file even when its number survived.
  auto sent = version ? versions_.find(*version) : versions_.end();
  if (sent == versions_.end() || sent->second != *text) {
    ++figures.mixed;
    ADD_FAILURE() << file_ << " holds " << text->size() << " bytes that no write sent: " << text->substr(0, 120);
    return;
  }
  // Example: answered versions 4 and 6 leave last_answered_ at 6. A file holding exactly version 5
  // is whole but older, so it counts as lost. A version newer than the last answered one passes,
  // since the write may have landed before its answer was printed.
  if (*version < last_answered_) {
    ++figures.lost;
    ADD_FAILURE() << file_ << " holds version " << *version << " after version " << last_answered_ << " was written";
  }
}

}  // namespace tarnel::test
