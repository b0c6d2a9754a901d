#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/linux/descriptor.hpp"
#include "platform/linux/spawn_setup.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace tarnel::platform {
namespace {

using detail::Descriptor;
using detail::is_executable_file;
using detail::PipeEnds;
using detail::SpawnSetup;
using detail::StreamAccess;

int exit_code_of(int status, bool killed_by_us) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    if (killed_by_us && WTERMSIG(status) == SIGKILL) return 1;
    return 128 + WTERMSIG(status);
  }
  return 1;
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, Descriptor out, Descriptor err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}

  int pid() const override { return pid_; }
  InputStream take_stdout() override { return StreamAccess::input(std::move(out_)); }
  InputStream take_stderr() override { return StreamAccess::input(std::move(err_)); }

  Result<std::optional<int>> try_wait() override {
    std::lock_guard lock(mutex_);
    return reap(WNOHANG);
  }

  Result<int> wait() override {
    std::lock_guard lock(mutex_);
    auto code = reap(0);
    if (!code) return std::unexpected(code.error());
    return **code;
  }

  Result<void> kill() override {
    std::lock_guard lock(mutex_);
    if (exit_code_) return {};  // already reaped; its pid may belong to someone else now
    // An ended but unreaped child is a zombie: the signal is accepted and changes nothing.
    if (::kill(pid_, SIGKILL) != 0) return std::unexpected(os_error_text(errno));
    killed_ = true;
    return {};
  }

 private:
  Result<std::optional<int>> reap(int flags) {
    if (exit_code_) return exit_code_;
    int status = 0;
    pid_t rc;
    do {
      rc = ::waitpid(pid_, &status, flags);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return std::unexpected(os_error_text(errno));
    if (rc == 0) return std::optional<int>{};
    exit_code_ = exit_code_of(status, killed_);
    return exit_code_;
  }

  std::mutex mutex_;
  pid_t pid_;
  Descriptor out_;
  Descriptor err_;
  bool killed_ = false;
  std::optional<int> exit_code_;
};

// Connects one standard stream of the child; `pipe` receives the pipe made for Kind::Pipe.
std::expected<void, int> connect_stream(SpawnSetup& setup, const Stdio& stdio, int target, PipeEnds& pipe) {
  switch (stdio.kind) {
    case Stdio::Kind::Null:
      posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", O_WRONLY, 0);
      return {};
    case Stdio::Kind::File: {
      int fd = stdio.file != nullptr ? StreamAccess::descriptor(*stdio.file) : -1;
      if (fd < 0) return std::unexpected(EBADF);
      posix_spawn_file_actions_adddup2(&setup.actions, fd, target);
      return {};
    }
    case Stdio::Kind::Pipe: {
      auto made = detail::make_pipe();
      if (!made) return std::unexpected(made.error());
      pipe = std::move(*made);
      posix_spawn_file_actions_adddup2(&setup.actions, pipe.write.get(), target);
      return {};
    }
  }
  return {};
}

// The program that would be executed: a path with a "/" as given (made absolute against our
// folder, since the child changes folder before the exec), a bare name through find_program.
Result<std::filesystem::path> resolve_program(const std::string& program) {
  if (program.empty()) return std::unexpected(os_error_text(ENOENT));
  if (program.find('/') == std::string::npos) {
    auto found = find_program(program);
    if (!found) return std::unexpected("program not found");
    return *found;
  }
  std::filesystem::path path(program);
  if (path.is_relative()) {
    std::error_code ec;
    auto here = std::filesystem::current_path(ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    path = here / path;
  }
  return path;
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  auto own = executable_path();
  if (!own.empty()) {
    auto candidate = own.parent_path() / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return detail::search_path(name);
}

Result<std::unique_ptr<ChildProcess>> spawn_process(const SpawnRequest& request) {
  auto program = resolve_program(request.program);
  if (!program) return std::unexpected(program.error());

  detail::ArgumentVector argv(program->string(), request.args);

  SpawnSetup setup;
  PipeEnds out_pipe;
  PipeEnds err_pipe;
  Descriptor lock_copy;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (auto r = connect_stream(setup, request.out, 1, out_pipe); !r) return std::unexpected(os_error_text(r.error()));
  if (auto r = connect_stream(setup, request.err, 2, err_pipe); !r) return std::unexpected(os_error_text(r.error()));
  // The lock goes to descriptor 3, after the streams, so that no stream's dup2 from 3 comes
  // after it. Everything else of ours is close-on-exec already; closing the rest also covers
  // descriptors that a library opened without the flag.
  int first_closed = 3;
  if (request.lock != nullptr) {
    int fd = detail::LockAccess::descriptor(*request.lock);
    if (fd < 0) return std::unexpected(os_error_text(EBADF));
    // A dup2 onto itself would keep close-on-exec on some systems: never hand over descriptor 3.
    if (fd == 3) {
      lock_copy.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 4));
      if (!lock_copy.is_open()) return std::unexpected(os_error_text(errno));
      fd = lock_copy.get();
    }
    posix_spawn_file_actions_adddup2(&setup.actions, fd, 3);
    first_closed = 4;
  }
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_closed);
  if (request.working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_dir->c_str());

  setup.reset_signals(request.new_session);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv.program(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) return std::unexpected(os_error_text(rc));
  // Our copies of the write ends go now, so that the readers see the end of the stream.
  out_pipe.write.reset();
  err_pipe.write.reset();
  return std::make_unique<PosixChild>(pid, std::move(out_pipe.read), std::move(err_pipe.read));
}

Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout, Capture capture) {
  constexpr std::size_t kMaxKept = 4 * 1024 * 1024;
  auto ends = detail::make_pipe();
  if (!ends) return std::unexpected(os_error_text(ends.error()));
  Descriptor ours = std::move(ends->read);
  OutputFile childs = StreamAccess::output(std::move(ends->write));
  SpawnRequest request;
  request.program = program;
  request.args = args;
  request.out = capture == Capture::Both ? Stdio::to(childs) : Stdio::null();
  request.err = Stdio::to(childs);
  auto child = spawn_process(request);
  (void)childs.close();
  if (!child) return std::unexpected(child.error());

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto remaining_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  };
  auto give_up = [&]() -> std::unexpected<std::string> {
    (void)(*child)->kill();
    (void)(*child)->wait();
    return std::unexpected("timed out after " + std::to_string(timeout.count()) + " ms");
  };

  CapturedRun run;
  char buffer[8192];
  while (true) {
    pollfd p{ours.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, remaining_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return give_up();
    ssize_t n = ::read(ours.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of stream (or a read error: nothing more to get)
    if (run.output.size() < kMaxKept) run.output.append(buffer, std::min<std::size_t>(n, kMaxKept - run.output.size()));
  }
  // The output has ended; the program may still be running for a moment.
  while (true) {
    auto code = (*child)->try_wait();
    if (!code) return std::unexpected(code.error());
    if (*code) {
      run.exit_code = **code;
      return run;
    }
    if (remaining_ms() == 0) return give_up();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace tarnel::platform
