#pragma once
#include <filesystem>
#include <string>

#include "core/command.hpp"

namespace tarnel::config {

// The data directory (the roaming data folder joined with the identifier), resolved once at
// start-up and handed to everything that reads or writes under it. When it could not be
// resolved it holds the reason, which every command that needs the folder answers with.
struct DataDir {
  Result<std::filesystem::path> folder = std::unexpected(std::string("no app data dir: not resolved"));
};

// The data directory under `roaming_folder` (the platform's roaming data folder, or why there is
// none: then "no app data dir: {}"). Creates nothing.
DataDir data_dir_under(const Result<std::filesystem::path>& roaming_folder);
// data_dir_under the platform's roaming data folder; the application calls it once at start-up.
DataDir resolve_data_dir();

Result<std::filesystem::path> settings_file_path(const DataDir& data);
Result<std::filesystem::path> library_file_path(const DataDir& data);

}  // namespace tarnel::config
