#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "platform/process.hpp"

namespace tarnel::config {

// The lock file of an instance folder, in the folder itself. A loader installer and a game are
// handed it when they start and hold it for their whole life, so one process at a time works in
// the folder, across launcher restarts; deleting or clearing the folder holds it meanwhile.
inline constexpr std::string_view kInstanceLockName = ".tarnel-lock";

class InstanceLock {
 public:
  enum class Holder { None, Installer, Game };

  // Opens the lock file of `dir` (an existing folder), creating it. Fails with the system's cause.
  static Result<InstanceLock> open(const std::filesystem::path& dir);

  // Takes the folder unless another holder has it: false when one has.
  Result<bool> try_take();
  // Waits until no other holder has the folder, then takes it.
  Result<void> take();
  // Takes the folder and marks it as a game's: false when another holder has it.
  Result<bool> try_take_for_game();
  // Who else holds the folder now (an installer also stands for a delete or a clear).
  Result<Holder> holder() const;

  // What a spawn hands to the child.
  const platform::LockFile& file() const { return file_; }

 private:
  explicit InstanceLock(platform::LockFile file) : file_(std::move(file)) {}
  platform::LockFile file_;
};

// The lock of `dir` taken for deleting or clearing it: nullopt when there is no folder (or no
// lock file can be opened there, so no process can hold one); fails with
// "<dir> is in use by a running game" while an installer or a game holds it.
Result<std::optional<InstanceLock>> take_unused_instance(const std::filesystem::path& dir);

}  // namespace tarnel::config
