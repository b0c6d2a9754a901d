/*
 * Resolves the data directory once from the platform's roaming folder and derives the settings and
 * library file paths from it, carrying a failure along as error text in place of a path.
 */
#include "config/data_dir.hpp"

#include "config/identity.hpp"
#include "platform/paths.hpp"

namespace tarnel::config {
namespace {

Result<std::filesystem::path> file_in(const DataDir& data, const char* name) {
  // The folder's own error is passed on unchanged, so both file paths fail with the same "no app
  // data dir" reason.
  if (!data.folder) return std::unexpected(data.folder.error());
  return *data.folder / name;
}

}  // namespace

DataDir data_dir_under(const Result<std::filesystem::path>& roaming_folder) {
  if (!roaming_folder) return DataDir{std::unexpected("no app data dir: " + roaming_folder.error())};
  return DataDir{*roaming_folder / identifier};
}

DataDir resolve_data_dir() { return data_dir_under(platform::roaming_data_folder()); }

Result<std::filesystem::path> settings_file_path(const DataDir& data) { return file_in(data, "settings.json"); }

Result<std::filesystem::path> library_file_path(const DataDir& data) { return file_in(data, "library.json"); }

}  // namespace tarnel::config
