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

Result<std::optional<InstanceLock>> InstanceLock::open_existing(const std::filesystem::path& dir) {
  TARNEL_TRY(file, platform::LockFile::open_existing(dir / kInstanceLockName));
  if (!file) return std::optional<InstanceLock>{};
  return std::optional<InstanceLock>{InstanceLock(std::move(*file))};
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

namespace {

std::string shown(const std::filesystem::path& path) { return platform::path_to_display_text(path); }

// The lock of the folder at `dir`, or nullopt when nothing is there (links followed).
std::expected<std::optional<InstanceLock>, std::string> open_if_there(const std::filesystem::path& dir) {
  std::error_code error;
  auto status = std::filesystem::status(dir, error);
  if (status.type() == std::filesystem::file_type::not_found) return std::optional<InstanceLock>{};
  auto lock_file = dir / kInstanceLockName;
  if (error) return std::unexpected(shown(lock_file) + ": " + platform::os_error_text(error.value()));
  if (!std::filesystem::is_directory(status)) return std::optional<InstanceLock>{};
  auto lock = InstanceLock::open(dir);
  if (!lock) return std::unexpected(shown(lock_file) + ": " + lock.error());
  return std::optional<InstanceLock>{std::move(*lock)};
}

}  // namespace

std::expected<std::optional<InstanceLock>, InstanceBusy> take_unused_instance(const std::filesystem::path& dir) {
  auto failed = [&](const std::string& cause) {
    return std::unexpected(InstanceBusy{false, shown(dir / kInstanceLockName) + ": " + cause});
  };
  auto lock = open_if_there(dir);
  if (!lock) return std::unexpected(InstanceBusy{false, lock.error()});
  if (!*lock) return std::optional<InstanceLock>{};
  auto taken = (*lock)->try_take();
  if (!taken) return failed(taken.error());
  if (*taken) return std::move(*lock);
  auto holder = (*lock)->holder();
  if (!holder) return failed(holder.error());
  return std::unexpected(InstanceBusy{true, in_use_message(dir, *holder)});
}

// Between taking and asking, the holder may have gone: a folder that was in use a moment ago is
// still named as a game's.
std::string in_use_message(const std::filesystem::path& dir, InstanceLock::Holder holder) {
  if (holder == InstanceLock::Holder::Installer) return shown(dir) + " is in use by a loader installer";
  return shown(dir) + " is in use by a running game";
}

std::string launch_refusal(const std::filesystem::path& dir, InstanceLock::Holder holder) {
  if (holder == InstanceLock::Holder::Installer) return in_use_message(dir, holder);
  return "a game is already running in " + shown(dir);
}

Result<InstanceLock::Holder> holder_of(const std::filesystem::path& dir) {
  auto lock = InstanceLock::open_existing(dir);
  if (!lock) return std::unexpected("open " + shown(dir / kInstanceLockName) + ": " + lock.error());
  if (!*lock) return InstanceLock::Holder::None;
  return (*lock)->holder();
}

Result<void> refuse_beside_game(const std::filesystem::path& dir) {
  TARNEL_TRY(holder, holder_of(dir));
  if (holder == InstanceLock::Holder::Game) return std::unexpected(launch_refusal(dir, holder));
  return {};
}

}  // namespace tarnel::config
