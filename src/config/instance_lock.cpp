#include "config/instance_lock.hpp"

#include "platform/paths.hpp"

namespace tarnel::config {
namespace {

// Every holder has the folder slot; a game has the game slot too, taken after the folder slot,
// so whoever sees the folder taken without the game slot may wait: no game is in the folder yet.
constexpr unsigned kFolderSlot = 0;
constexpr unsigned kGameSlot = 1;

}  // namespace

Result<InstanceLock> InstanceLock::open(const std::filesystem::path& dir) {
  TARNEL_TRY(file, platform::LockFile::open(dir / kInstanceLockName));
  return InstanceLock(std::move(file));
}

Result<bool> InstanceLock::try_take() { return file_.try_take(kFolderSlot); }

Result<void> InstanceLock::take() { return file_.take(kFolderSlot); }

Result<bool> InstanceLock::try_take_for_game() {
  TARNEL_TRY(folder, file_.try_take(kFolderSlot));
  if (!folder) return false;
  return file_.try_take(kGameSlot);
}

Result<InstanceLock::Holder> InstanceLock::holder() const {
  TARNEL_TRY(folder, file_.taken_elsewhere(kFolderSlot));
  if (!folder) return Holder::None;
  TARNEL_TRY(game, file_.taken_elsewhere(kGameSlot));
  return game ? Holder::Game : Holder::Installer;
}

Result<std::optional<InstanceLock>> take_unused_instance(const std::filesystem::path& dir) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) return std::optional<InstanceLock>{};
  auto lock = InstanceLock::open(dir);
  if (!lock) return std::optional<InstanceLock>{};
  TARNEL_TRY(taken, lock->try_take());
  if (!taken) return std::unexpected(platform::path_to_display_text(dir) + " is in use by a running game");
  return std::optional<InstanceLock>{std::move(*lock)};
}

}  // namespace tarnel::config
