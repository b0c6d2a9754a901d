#include "instance/instance_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/data_dir.hpp"
#include "instance/game_options.hpp"
#include "config/instance_paths.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnel::instance {
namespace {

Result<void> walk_instance_files(const std::filesystem::path& folder, const std::string& prefix, Json& list) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::unexpected(error_text(error));
  for (std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return std::unexpected(error_text(error));
    const auto& path = it->path();
    std::string name = prefix + platform::path_to_display_text(path.filename());
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      // Gone since the enumeration (a download's spool file renamed into place): not on disk now.
      if (errno == ENOENT) continue;
      return std::unexpected(platform::os_error_text(errno));
    }
    if (S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      TARNEL_TRY_VOID(walk_instance_files(path, name + "/", list));
      continue;
    }
    Json entry = Json::object();
    entry["path"] = name;
    entry["sizeBytes"] = static_cast<std::uint64_t>(st.st_size);
    list.push_back(std::move(entry));
  }
  if (error) return std::unexpected(error_text(error));
  return {};
}

}  // namespace

Result<Json> instance_list(const std::string& loadout_id) {
  TARNEL_TRY(dir, ensure_instance_dir(loadout_id));
  Json list = Json::array();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return list;
  auto walked = walk_instance_files(dir, "", list);
  if (!walked) return std::unexpected("list instance: " + walked.error());
  return list;
}

Result<void> instance_remove(const std::string& loadout_id, const std::string& relative_path) {
  TARNEL_TRY(dir, ensure_instance_dir(loadout_id));
  TARNEL_TRY(target, safe_join(dir, relative_path));
  if (::unlink(target.c_str()) != 0 && errno != ENOENT)
    return std::unexpected("remove " + target.string() + ": " + platform::os_error_text(errno));
  return {};
}

Result<void> instance_delete(const std::string& loadout_id) {
  TARNEL_TRY(dir, instance_dir_for(loadout_id));
  if (auto data = config::resolve_data_dir()) (void)copy_if_newer(dir / "options.txt", *data / "game-options.txt");
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  if (error && error != std::errc::no_such_file_or_directory)
    return std::unexpected("remove instance " + dir.string() + ": " + error_text(error));
  return {};
}

Result<void> instance_clear_cache(const std::string& loadout_id) {
  TARNEL_TRY(dir, instance_dir_for(loadout_id));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return {};
  for (const char* folder : {"mods", "libraries", "assets", "natives", "versions", "installers"}) {
    std::error_code error;
    std::filesystem::remove_all(dir / folder, error);
    if (error && error != std::errc::no_such_file_or_directory)
      return std::unexpected("clear " + (dir / folder).string() + ": " + error_text(error));
  }
  if (::unlink((dir / "client.jar").c_str()) != 0 && errno != ENOENT)
    return std::unexpected("clear client.jar: " + platform::os_error_text(errno));
  return {};
}

Result<void> reveal_instance_dir(const std::string& loadout_id) {
  TARNEL_TRY(dir, instance_dir_for(loadout_id));
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected("create " + dir.string() + ": " + error_text(error));
  auto started = platform::spawn_detached("xdg-open", {dir.string()});
  if (!started) return std::unexpected("open file manager: " + started.error());
  return {};
}

}  // namespace tarnel::instance
