/*
 * Starts the test driver with a merged environment, joined by two pipes: JSON requests go to its
 * standard input and JSON lines come back on its standard output. A reader thread splits the
 * output into lines. It files answers by id and keeps events in order, guarded by mutex_, and
 * wakes waiters through changed_. call is send followed by answer; finish closes input and reaps
 * the driver. The destructor closes input, kills and reaps the driver unless finish saw it exit,
 * and joins the reader.
 */
#pragma once
// Runs tarnel-test-driver as a child with its own environment and talks to it line by line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"

// Declared here so the constructor can copy the parent's environment.
extern char** environ;

namespace tarnel::testing {

class DriverSession {
 public:
  using Clock = std::chrono::steady_clock;

  // The parent's variables come first and `env` overrides them key by key. The map yields sorted,
  // unique KEY=VALUE strings. envp points into `strings`, which must stay alive until posix_spawn
  // returns.
  explicit DriverSession(const std::map<std::string, std::string>& env = {}) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      auto eq = entry.find('=');
      if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> strings;
    for (const auto& [k, v] : merged) strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    int in[2];
    int out[2];
    // O_CLOEXEC keeps these pipe ends out of the child; the dup2 actions give the child its own
    // standard input and output. Standard error is not redirected.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = std::string(TARNEL_BINARY_DIR) + "/tests/tarnel-test-driver";
    char* argv[] = {program.data(), nullptr};
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent closes the child's ends first, so the reader sees end of file once the driver's
    // output closes.
    if (rc != 0) throw std::runtime_error("spawn driver: " + std::string(std::strerror(rc)));
    input_ = in[1];
    output_ = out[0];
    // The reader is started last, after output_ holds the read end.
    reader_ = std::thread([this] { read_lines(); });
  }

  ~DriverSession() {
    // Closing input lets the driver see end of input. If finish did not see it exit, it is killed
    // and reaped. The join returns only after the reader hits end of file.
    close_input();
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    reader_.join();
    ::close(output_);
  }

  int pid() const { return pid_; }

  // Sends one call and answers the driver's answer {"ok", "value"|"error"} (throws on timeout).
  Json call(const std::string& cmd, const Json& args, std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    auto id = send(cmd, args);
    return answer(id, timeout);
  }
  // Sends a call without waiting; answer() picks its answer up later.
  int send(const std::string& cmd, const Json& args) {
    // Ids start at 1 and grow with each send. Raw lines sent with send_raw are not counted.
    int id = next_id_++;
    send_raw(dump_compact(Json{{"cmd", cmd}, {"args", args}, {"id", id}}));
    return id;
  }
  void send_raw(const std::string& line) {
    std::string text = line + "\n";
    // A short write counts as a failure; there is no retry.
    if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("write to driver");
    }
  }
  Json answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    std::unique_lock lock(mutex_);
    // Waits until the reader has stored an answer with this id. Answers are never removed, so
    // asking again for the same id returns the same answer at once.
    if (!changed_.wait_for(lock, timeout, [&] { return answers_.count(id) > 0; })) {
      throw std::runtime_error("no answer from the driver for call " + std::to_string(id));
    }
    return answers_[id];
  }

  // Events seen so far (name and payload).
  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return {events_.begin(), events_.end()};
  }
  // Waits until `count` events satisfy `match`; false on timeout.
  bool wait_events(const std::function<bool(const Json&)>& match, std::size_t count,
                   std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    std::unique_lock lock(mutex_);
    // Recounts every stored event on each wake-up, so events that arrived before the call count
    // too.
    return changed_.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (const auto& e : events_) n += match(e) ? 1 : 0;
      return n >= count;
    });
  }

  void close_input() {
    // Safe to call twice: input_ is -1 after the first close.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // Closes the input and waits for the driver to end; its exit status, or nullopt on timeout.
  std::optional<int> finish(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    close_input();
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      int status = 0;
      // Polls without blocking every 5 ms until the deadline. A death by signal is reported as 128
      // plus the signal number. exited_ stops the destructor from killing a driver that is already
      // reaped.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

 private:
  // Appends each read to pending and handles every complete line. A partial last line stays in
  // pending until the next read. Lines that are not JSON, or have neither "event" nor an integer
  // "id", are dropped. A later answer with the same id replaces the earlier one. The loop ends at
  // end of file or on a read error other than EINTR.
  void read_lines() {
    std::string pending;
    char buffer[65536];
    while (true) {
      ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t start = 0;
      std::size_t lf;
      // The lock is held for a whole chunk, and the notify comes after the chunk, so waiters see
      // all of its lines together.
      std::lock_guard lock(mutex_);
      while ((lf = pending.find('\n', start)) != std::string::npos) {
        auto parsed = parse_json(std::string_view(pending).substr(start, lf - start));
        start = lf + 1;
        if (!parsed) continue;
        if (parsed->contains("event")) {
          events_.push_back(*parsed);
        } else if (parsed->contains("id") && (*parsed)["id"].is_number_integer()) {
          answers_[(*parsed)["id"].get<int>()] = *parsed;
        }
      }
      pending.erase(0, start);
      changed_.notify_all();
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool exited_ = false;
  int next_id_ = 1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, Json> answers_;
  std::deque<Json> events_;
};

}  // namespace tarnel::testing
