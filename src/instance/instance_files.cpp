/*
 * Lists, inspects, removes, clears and opens the folder of one loadout's instance. instance_list
 * walks the folder depth first through walk_instance_files, which asks is_unlisted whether to hide
 * each entry and never lists or enters links. instance_delete and instance_clear_cache first take
 * the instance lock through take_unused_instance and keep it until they return. refusal turns a
 * lock failure into their message. instance_remove and instance_holder instead pass
 * refuse_beside_game before acting.
 */
#include "instance/instance_files.hpp"

#include "config/data_dir.hpp"
#include "config/instance_lock.hpp"
#include "config/json_document.hpp"
#include "core/text.hpp"
#include "instance/fetch.hpp"
#include "instance/game_options.hpp"
#include "config/instance_paths.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnel::instance {
namespace {

// Whether anything is at `dir` (links followed).
bool folder_exists(const std::filesystem::path& dir) {
  // status follows links, so a link to an existing folder counts. A missing path or any error
  // gives false.
  std::error_code error;
  auto status = std::filesystem::status(dir, error);
  return !error && std::filesystem::exists(status);
}

// Whether the walk passes `path` by: a hidden temporary of a write (a download's spool, a jar
// being unpacked, or what a killed one left, which `dir`'s next fetch sweeps), a natives jar's
// mark, or a natives jar in libraries/ without its mark (its natives may not be whole: it is
// fetched again).
bool is_unlisted(const std::filesystem::path& path, const std::filesystem::path& dir) {
  std::string name = path.filename().string();
  // A temporary that is not live is first noted for `dir`. A live one is only skipped. Either way
  // it is never listed.
  if (config::is_temporary_name(name)) {
    if (!config::is_live_temporary(path)) note_leftover_in(dir);
    return true;
  }
  if (is_unpacked_mark_name(name)) return true;
  // Only a natives jar that carries a mark, judged by its path relative to the instance root, is
  // checked further. Every other entry is listed.
  if (!is_natives_jar_name(name) || !carries_unpacked_mark(path.lexically_relative(dir))) return false;
  std::error_code error;
  // symlink_status keeps a link standing in for the mark from counting. A missing mark or a failed
  // probe gives a type other than regular, so the jar is hidden.
  return std::filesystem::symlink_status(unpacked_mark_of(path), error).type() != std::filesystem::file_type::regular;
}

// `prefix` builds each listed name relative to the instance root: walking "mods" with prefix
// "mods/" turns x.jar into "mods/x.jar". `dir` stays the root throughout, and an empty prefix
// means the root itself. Any enumeration or probe error, other than an entry vanishing, ends the
// whole walk.
Result<void> walk_instance_files(const std::filesystem::path& folder, const std::string& prefix, Json& list,
                                 const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::unexpected(config::error_text(error));
  // A failed increment also makes the iterator equal `end`, so that error is caught again after
  // the loop.
  for (std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return std::unexpected(config::error_text(error));
    const auto& path = it->path();
    // The launcher's lock file (in the instance folder itself) is none of the instance's files.
    if (prefix.empty() && path.filename() == config::kInstanceLockName) continue;
    if (is_unlisted(path, dir)) continue;
    std::string name = prefix + platform::path_to_display_text(path.filename());
    std::error_code probe_error;
    auto status = std::filesystem::symlink_status(path, probe_error);
    std::uintmax_t size = 0;
    // Only regular files get a size. Folders keep 0, but they recurse instead of being listed.
    if (!probe_error && std::filesystem::is_regular_file(status)) size = std::filesystem::file_size(path, probe_error);
    if (probe_error || status.type() == std::filesystem::file_type::not_found) {
      // Gone since the enumeration (a download's spool file renamed into place): not on disk now.
      if (status.type() == std::filesystem::file_type::not_found ||
          probe_error == std::errc::no_such_file_or_directory)
        continue;
      return std::unexpected(config::error_text(probe_error));
    }
    // Checked before the folder test, so a link to a folder is neither listed nor entered.
    if (std::filesystem::is_symlink(status)) continue;
    if (std::filesystem::is_directory(status)) {
      TARNEL_TRY_VOID(walk_instance_files(path, name + "/", list, dir));
      continue;
    }
    Json entry = Json::object();
    entry["path"] = name;
    entry["sizeBytes"] = static_cast<std::uint64_t>(size);
    list.push_back(std::move(entry));
  }
  if (error) return std::unexpected(config::error_text(error));
  return {};
}

// A holder's refusal as it is; a lock that could not be taken, as the failure of `step`.
std::string refusal(const std::string& step, const config::InstanceBusy& busy) {
  return busy.in_use ? busy.message : step + ": " + busy.message;
}

}  // namespace

// A folder that does not exist gives an empty list rather than an error.
Result<Json> instance_list(const config::DataDir& data, const std::string& loadout_id) {
  TARNEL_TRY(dir, config::ensure_instance_dir(data, loadout_id));
  Json list = Json::array();
  if (!folder_exists(dir)) return list;
  auto walked = walk_instance_files(dir, "", list, dir);
  if (!walked) return std::unexpected("list instance: " + walked.error());
  return list;
}

// refuse_beside_game runs before the holder is read, so a running game gives its failure instead
// of a holder.
Result<Json> instance_holder(const config::DataDir& data, const std::string& loadout_id) {
  TARNEL_TRY(dir, config::instance_dir_for(data, loadout_id));
  TARNEL_TRY_VOID(config::refuse_beside_game(dir));
  TARNEL_TRY(holder, config::holder_of(dir));
  // Any holder other than the installer, including none, answers null.
  return holder == config::InstanceLock::Holder::Installer ? Json("installer") : Json();
}

// safe_join must accept `relative_path` before anything else is checked, and only then does
// refuse_beside_game run.
Result<void> instance_remove(const config::DataDir& data, const std::string& loadout_id, const std::string& relative_path) {
  TARNEL_TRY(dir, config::ensure_instance_dir(data, loadout_id));
  TARNEL_TRY(target, config::safe_join(dir, relative_path));
  TARNEL_TRY_VOID(config::refuse_beside_game(dir));
  if (auto removed = platform::remove_file(target); !removed)
    return std::unexpected("remove " + echoed(target.string()) + ": " + removed.error());
  return {};
}

Result<void> instance_delete(const config::DataDir& data, const std::string& loadout_id) {
  TARNEL_TRY(dir, config::instance_dir_for(data, loadout_id));
  // `lock` is held until the function returns, covering both the options save and the removal.
  auto lock = config::take_unused_instance(dir);
  if (!lock) return std::unexpected(refusal("remove instance " + dir.string(), lock.error()));
  (void)copy_if_newer(dir / "options.txt", *data.folder / "game-options.txt");
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  // A folder that is already gone counts as deleted.
  if (error && error != std::errc::no_such_file_or_directory)
    return std::unexpected("remove instance " + dir.string() + ": " + config::error_text(error));
  return {};
}

Result<void> instance_clear_cache(const config::DataDir& data, const std::string& loadout_id) {
  TARNEL_TRY(dir, config::instance_dir_for(data, loadout_id));
  // A missing instance is already clear, so no lock is taken.
  if (!folder_exists(dir)) return {};
  auto lock = config::take_unused_instance(dir);
  if (!lock) return std::unexpected(refusal("clear " + dir.string(), lock.error()));
  // The first failing folder stops the loop, leaving later folders and client.jar in place.
  for (const char* folder : {"mods", "libraries", "assets", "natives", "versions", "installers"}) {
    std::error_code error;
    std::filesystem::remove_all(dir / folder, error);
    if (error && error != std::errc::no_such_file_or_directory)
      return std::unexpected("clear " + (dir / folder).string() + ": " + config::error_text(error));
  }
  if (auto removed = platform::remove_file(dir / "client.jar"); !removed)
    return std::unexpected("clear client.jar: " + removed.error());
  return {};
}

Result<void> reveal_instance_dir(const config::DataDir& data, const std::string& loadout_id) {
  TARNEL_TRY(dir, config::instance_dir_for(data, loadout_id));
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected("create " + dir.string() + ": " + config::error_text(error));
  // The file manager is started detached and not waited for. Success means only that it started.
  auto started = platform::spawn_detached("xdg-open", {dir.string()});
  if (!started) return std::unexpected("open file manager: " + started.error());
  return {};
}

}  // namespace tarnel::instance
