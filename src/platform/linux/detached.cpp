#include <fcntl.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/linux/spawn_setup.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace tarnel::platform {
namespace {

// A name with a "/" is used as it is; a bare name is looked up in the program search.
std::expected<std::filesystem::path, int> resolve_viewer(const std::string& program) {
  if (program.empty()) return std::unexpected(ENOENT);
  if (program.find('/') != std::string::npos) return std::filesystem::path(program);
  auto found = detail::search_path(program);
  if (!found) return std::unexpected(ENOENT);
  return *found;
}

}  // namespace

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  auto resolved = resolve_viewer(program);
  if (!resolved) return std::unexpected(os_error_text(resolved.error()));
  detail::ArgumentVector argv(resolved->string(), args);

  // The viewer gets no input and cannot write into our standard output (which may be a
  // protocol channel); it keeps standard error. It runs in a session of its own.
  detail::SpawnSetup spawn;
  posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
  spawn.reset_signals(/*new_session=*/true);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv.program(), &spawn.actions, &spawn.attributes, argv.data(), environ);
  if (rc != 0) return std::unexpected(os_error_text(rc));

  // Not waited for by the caller; a small thread reaps it so that no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tarnel::platform
