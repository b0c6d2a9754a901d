/*
 * Starts the test driver as a child with only the given environment and talks to it over two
 * pipes. send_line writes one request line. read splits the output into lines and parses each one
 * as JSON. call sends a numbered command and keeps reading until the answer with that id arrives,
 * parking anything else in `others`. finish closes the input so the driver can end, then waits for
 * its exit while still draining output.
 */
#include "support/driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace tarnel::test {
namespace {

std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds timeout) {
  return std::chrono::steady_clock::now() + timeout;
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A deadline already passed is clamped to 0, so poll returns at once; a negative timeout would
  // make poll wait without end.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

Environment environment_for_home(const std::filesystem::path& home) {
  Environment env{{"HOME", home.string()}, {"TARNEL_DRIVER_MEMORY_CREDENTIALS", "1"}};
  if (const char* path = std::getenv("PATH")) env["PATH"] = path;
  return env;
}

std::filesystem::path driver_program() { return std::filesystem::path(TARNEL_BINARY_DIR) / "tests" / "tarnel-test-driver"; }

PipedChild spawn_piped(const std::vector<std::string>& argv, const Environment& environment) {
  int in[2], out[2];
  // O_CLOEXEC keeps our pipe ends out of the child. The dup2 actions give the child its own copies
  // on standard input and output, and those copies do not carry the close-on-exec flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : environment) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = argv;
  for (auto& s : arg_strings) args.push_back(s.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn takes args[0] as a path with no PATH search, and envp replaces the whole
  // environment.
  int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  // After spawning, the parent closes the child's ends. The child then alone holds them, so end of
  // input and end of output show when either side closes.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  return {pid, in[1], out[0]};
}

Driver::Driver(const Environment& environment) {
  auto child = spawn_piped({driver_program().string()}, environment);
  pid_ = child.pid;
  input_ = child.input;
  output_ = child.output;
}

Driver::~Driver() {
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void Driver::send_line(const std::string& line) {
  std::string text = line + "\n";
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(input_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("driver input closed");
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<Json> Driver::read(std::chrono::milliseconds timeout) {
  auto deadline = deadline_after(timeout);
  while (true) {
    // Whole lines left over from an earlier read are returned before any poll, so one read of the
    // pipe may serve several calls.
    auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return Json::parse(line);
    }
    pollfd p{output_, POLLIN, 0};
    int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // On a timeout or a poll error it returns nullopt. Bytes of an unfinished line stay in buffer_
    // for the next call.
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

Json Driver::call(const std::string& command, const Json& args, std::chrono::milliseconds timeout) {
  long id = next_id_++;
  send_line(dump_compact(Json{{"cmd", command}, {"args", args}, {"id", id}}));
  auto deadline = deadline_after(timeout);
  while (true) {
    auto line = read(std::chrono::milliseconds(remaining_ms(deadline)));
    if (!line) throw std::runtime_error("no answer to " + command);
    if (line->contains("id") && (*line)["id"] == id) return *line;
    // Lines without an id or with another id, such as events or late answers, are queued in
    // `others` in the order they arrive.
    others.push_back(*line);
  }
}

int Driver::finish(std::chrono::milliseconds timeout) {
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  auto deadline = deadline_after(timeout);
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // A child ended by a signal reports 128 plus the signal number, so a SIGKILL gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (remaining_ms(deadline) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    // Keep the output drained so that the driver never blocks on a full pipe.
    if (auto line = read(std::chrono::milliseconds(20))) {
      others.push_back(*line);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

}  // namespace tarnel::test
