#include "app/store_commands.hpp"

#include "config/data_dir.hpp"
#include "config/json_document.hpp"

namespace tarnel {
namespace {

using PathResolver = std::expected<std::filesystem::path, std::string> (*)();

CommandFn document_reader(PathResolver resolve, std::string_view what) {
  return [resolve, what](const Args&) -> CommandResult {
    auto file = resolve();
    if (!file) return std::unexpected(file.error());
    return config::read_json_document(*file, what);
  };
}

CommandFn document_writer(PathResolver resolve, std::string_view key, std::string_view what) {
  return [resolve, key, what](const Args& args) -> CommandResult {
    TARNEL_TRY(value, read_json_argument(args, key));
    auto file = resolve();
    if (!file) return std::unexpected(file.error());
    auto written = config::write_json_document(*file, value, what);
    if (!written) return std::unexpected(written.error());
    return Json();
  };
}

}  // namespace

Result<Json> read_json_argument(const Args& args, std::string_view key) { return args.any(key); }

void register_store_commands(CommandTable& table) {
  table.add("settings_read", CommandMode::Sync, document_reader(config::settings_file_path, "settings"));
  table.add("settings_write", CommandMode::Sync, document_writer(config::settings_file_path, "settings", "settings"));
  table.add("library_read", CommandMode::Sync, document_reader(config::library_file_path, "library"));
  table.add("library_write", CommandMode::Sync, document_writer(config::library_file_path, "library", "library"));
}

}  // namespace tarnel
