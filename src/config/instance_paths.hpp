#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "config/data_dir.hpp"
#include "core/command.hpp"

namespace tarnel::config {

// 1 to 128 characters of [A-Za-z0-9._-], and neither "." nor "..".
bool is_valid_loadout_id(std::string_view id);

// <data dir>/instances/<id>; creates nothing. "invalid loadout id: {}", "no app data dir: {}".
Result<std::filesystem::path> instance_dir_for(const DataDir& data, std::string_view loadout_id);
// instance_dir_for, then the directory with its parents: "create {}: {}".
Result<std::filesystem::path> ensure_instance_dir(const DataDir& data, std::string_view loadout_id);

// `relative` split at "/" and "\" into plain names appended to `root`. Refuses an empty text
// ("empty path") and any root, drive, UNC or device prefix, any empty name (a doubled or
// trailing separator), any "." or "..", and any NUL ("unsafe path: {}"). Touches no file.
Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view relative);

// "<message> (os error <code>)" for a failed std::filesystem call.
std::string error_text(const std::error_code& error);

}  // namespace tarnel::config
