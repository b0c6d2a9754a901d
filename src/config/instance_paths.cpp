/*
 * Validates loadout ids and relative paths that come from outside, and turns them into paths under
 * the data directory or a given root. instance_dir_for and safe_join only build paths;
 * ensure_instance_dir is the one step that touches the disk, creating the directory and its
 * parents.
 */
#include "config/instance_paths.hpp"

#include <vector>

#include "config/data_dir.hpp"
#include "core/text.hpp"
#include "platform/paths.hpp"

namespace tarnel::config {
namespace {

bool is_id_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The plain names of `text`, or nothing when any component is a prefix, a root, an empty name
// (a separator doubled or at the end), a ".", a "..", or holds a NUL: "mods/." and "mods/" would
// otherwise name the folder "mods" itself.
std::optional<std::vector<std::string_view>> plain_components(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // front() needs non-empty text; safe_join refuses empty text before it calls here.
  if (is_separator(text.front())) return std::nullopt;  // root, UNC or device prefix
  // Catches a drive-relative name such as "C:mods" as well as "C:\mods".
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') return std::nullopt;  // drive prefix
  std::vector<std::string_view> names;
  while (true) {
    size_t end = 0;
    while (end < text.size() && !is_separator(text[end])) ++end;
    std::string_view name = text.substr(0, end);
    // For "mods/": after "mods" the remaining text is empty, so the next name is empty and the
    // whole path is refused.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    names.push_back(name);
    if (end == text.size()) return names;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string error_text(const std::error_code& error) { return platform::os_error_text(error.value()); }

bool is_valid_loadout_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    if (!is_id_character(c)) return false;
  }
  // "." and ".." consist only of allowed characters, so the loop lets them through and they are
  // refused here.
  return id != "." && id != "..";
}

Result<std::filesystem::path> instance_dir_for(const DataDir& data, std::string_view loadout_id) {
  // The id is checked before the folder, so a bad id is reported even when there is no data
  // directory.
  if (!is_valid_loadout_id(loadout_id)) return std::unexpected("invalid loadout id: " + echoed(loadout_id));
  if (!data.folder) return std::unexpected(data.folder.error());
  return *data.folder / "instances" / std::string(loadout_id);
}

Result<std::filesystem::path> ensure_instance_dir(const DataDir& data, std::string_view loadout_id) {
  TARNEL_TRY(dir, instance_dir_for(data, loadout_id));
  std::error_code error;
  // A directory that already exists is not an error here, so repeated calls succeed.
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected("create " + dir.string() + ": " + error_text(error));
  return dir;
}

Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view relative) {
  if (relative.empty()) return std::unexpected(std::string("empty path"));
  auto names = plain_components(relative);
  if (!names) return std::unexpected("unsafe path: " + echoed(relative));
  std::filesystem::path joined = root;
  for (auto name : *names) joined /= std::string(name);
  return joined;
}

}  // namespace tarnel::config
