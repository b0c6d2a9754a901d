/*
 * Helpers for posix_spawn.
 */
#include "platform/linux/spawn_setup.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel::platform::detail {

// Sets the spawn attributes to an empty signal mask and default dispositions for every signal,
// plus setsid on request.
void SpawnSetup::reset_signals(bool new_session) {
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session) flags |= POSIX_SPAWN_SETSID;
  // The flags are a short because posix_spawnattr_setflags takes one.
  posix_spawnattr_setflags(&attributes, flags);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
}

// The pointers refer into `strings_`, which is complete before any pointer is taken, and copying
// is deleted so they cannot point into another object.
ArgumentVector::ArgumentVector(const std::string& program, const std::vector<std::string>& args) {
  strings_.reserve(args.size() + 1);
  strings_.push_back(program);
  strings_.insert(strings_.end(), args.begin(), args.end());
  pointers_.reserve(strings_.size() + 1);
  for (auto& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links; access checks execute permission for the real user.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace tarnel::platform::detail
