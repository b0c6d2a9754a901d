#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace tarnel::config {

// The data directory: the roaming data folder joined with the identifier. Resolved afresh on
// every call and never created here. Fails with "no app data dir: unknown path".
std::expected<std::filesystem::path, std::string> resolve_data_dir();
std::expected<std::filesystem::path, std::string> settings_file_path();
std::expected<std::filesystem::path, std::string> library_file_path();

}  // namespace tarnel::config
