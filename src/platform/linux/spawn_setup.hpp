#pragma once
// posix_spawn set-up shared by the process starters of this folder.
#include <spawn.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace tarnel::platform::detail {

// The descriptor of a lock file, for the process starter (-1 for a closed one).
struct LockAccess {
  static int descriptor(const LockFile& lock);
};

// The file actions and attributes of one posix_spawn call.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child starts with no blocked signals and every disposition at its default (ignored
  // ones, SIGPIPE in particular, would otherwise survive the exec); `new_session` puts it in a
  // session of its own.
  void reset_signals(bool new_session);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// The argument vector of an exec: `program` then `args`, ending in a null pointer.
class ArgumentVector {
 public:
  ArgumentVector(const std::string& program, const std::vector<std::string>& args);
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;
  char* const* data() const { return pointers_.data(); }
  const char* program() const { return pointers_.front(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

bool is_executable_file(const std::filesystem::path& path);

// The first executable `name` in the folders of the program search.
std::optional<std::filesystem::path> search_path(const std::string& name);

}  // namespace tarnel::platform::detail
