#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/paths.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace tarnel::platform {
namespace {

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// A name with a "/" is used as it is; a bare name is looked up in the absolute PATH entries
// (empty and relative entries skipped, so the current folder is never searched).
std::expected<std::filesystem::path, int> resolve_viewer(const std::string& program) {
  if (program.empty()) return std::unexpected(ENOENT);
  if (program.find('/') != std::string::npos) return std::filesystem::path(program);
  const char* path = std::getenv("PATH");
  std::string_view entries = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = entries.find(':');
    auto entry = entries.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      auto candidate = std::filesystem::path(entry) / program;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::unexpected(ENOENT);
    entries.remove_prefix(colon + 1);
  }
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  auto resolved = resolve_viewer(program);
  if (!resolved) return std::unexpected(os_error_text(resolved.error()));

  std::vector<std::string> strings;
  strings.reserve(args.size() + 1);
  strings.push_back(resolved->string());
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The viewer gets no input and cannot write into our standard output (which may be a
  // protocol channel); it keeps standard error. It runs in a session of its own.
  SpawnAttributes spawn;
  posix_spawn_file_actions_addopen(&spawn.actions_, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&spawn.actions_, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions_, 3);
  posix_spawnattr_setflags(&spawn.attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&spawn.attributes_, &none);
  posix_spawnattr_setsigdefault(&spawn.attributes_, &all);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[0], &spawn.actions_, &spawn.attributes_, argv.data(), environ);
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
