#include "config/data_dir.hpp"

#include "config/identity.hpp"
#include "platform/paths.hpp"

namespace tarnel::config {

std::expected<std::filesystem::path, std::string> resolve_data_dir() {
  auto base = platform::roaming_data_folder();
  if (!base) return std::unexpected("no app data dir: " + base.error());
  return *base / identifier;
}

std::expected<std::filesystem::path, std::string> settings_file_path() {
  auto dir = resolve_data_dir();
  if (!dir) return dir;
  return *dir / "settings.json";
}

std::expected<std::filesystem::path, std::string> library_file_path() {
  auto dir = resolve_data_dir();
  if (!dir) return dir;
  return *dir / "library.json";
}

}  // namespace tarnel::config
