#pragma once
#include <filesystem>
#include <optional>
#include <string>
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
  // Opens the lock file of `dir` when it is there: nullopt when `dir` or its lock file is missing
  // (no holder can have it then). Fails with the system's cause.
  static Result<std::optional<InstanceLock>> open_existing(const std::filesystem::path& dir);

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

// Why the lock of a folder could not be taken for deleting or clearing it: a holder has it
// (`in_use`, the message names the holder: "<dir> is in use by a running game" or "<dir> is in
// use by a loader installer"), or the lock file could not be opened or locked ("<lock file>:
// <cause>").
struct InstanceBusy {
  bool in_use = false;
  std::string message;
};

// The lock of `dir` taken for deleting or clearing it: nullopt only when there is no folder at
// `dir`, so that no process can hold it.
std::expected<std::optional<InstanceLock>, InstanceBusy> take_unused_instance(const std::filesystem::path& dir);

// Who holds `dir` now: nobody when there is no folder or no lock file there (a holder always
// has one). Fails with "open <lock file>: <cause>".
Result<InstanceLock::Holder> holder_of(const std::filesystem::path& dir);

// How every refusal names the holder of `dir`: "<dir> is in use by a running game" or "<dir> is
// in use by a loader installer" (which also stands for a delete or a clear).
std::string in_use_message(const std::filesystem::path& dir, InstanceLock::Holder holder);
// What a launch is answered beside a holder: "a game is already running in <dir>" beside a
// game, else as `in_use_message`. A holder that has gone meanwhile is named as a game.
std::string launch_refusal(const std::filesystem::path& dir, InstanceLock::Holder holder);

// Fails with "a game is already running in <dir>" while a game holds `dir` (or as `holder_of`).
Result<void> refuse_beside_game(const std::filesystem::path& dir);

}  // namespace tarnel::config
