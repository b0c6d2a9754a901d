#include "app/store_commands.hpp"

#include <iostream>

#include "config/data_dir.hpp"
#include "config/json_document.hpp"
#include "platform/paths.hpp"

namespace tarnel {
namespace {

// The document's file, or why the data folder has none.
using DocumentFile = Result<std::filesystem::path>;

// One line on standard error for a document that is no file (a FIFO, a device): it reads as
// missing, so the page keeps its defaults.
void report_special_document(const std::filesystem::path& document) {
  std::cerr << platform::path_to_display_text(document) << " is not a regular file; read as no document" << std::endl;
}

CommandFn document_reader(DocumentFile file, std::string_view what) {
  return [file, what](const Args&) -> CommandResult {
    if (!file) return std::unexpected(file.error());
    return config::read_json_document(*file, what, report_special_document);
  };
}

// One line on standard error for each unreadable document moved aside before a write.
void report_kept_document(const std::filesystem::path& document, const std::filesystem::path& kept) {
  std::cerr << platform::path_to_display_text(document) << " could not be read as a document; kept it as "
            << platform::path_to_display_text(kept) << std::endl;
}

CommandFn document_writer(DocumentFile file, std::string_view key, std::string_view what) {
  return [file, key, what](const Args& args) -> CommandResult {
    TARNEL_TRY(value, read_json_argument(args, key));
    if (!file) return std::unexpected(file.error());
    auto written = config::write_json_document(*file, value, what, {.kept = report_kept_document});
    if (!written) return std::unexpected(written.error());
    return Json();
  };
}

}  // namespace

Result<Json> read_json_argument(const Args& args, std::string_view key) { return args.any(key); }

void register_store_commands(CommandTable& table, const config::DataDir& data) {
  auto settings = config::settings_file_path(data);
  auto library = config::library_file_path(data);
  table.add("settings_read", CommandMode::Sync, document_reader(settings, "settings"));
  table.add("settings_write", CommandMode::Sync, document_writer(settings, "settings", "settings"));
  table.add("library_read", CommandMode::Sync, document_reader(library, "library"));
  table.add("library_write", CommandMode::Sync, document_writer(library, "library", "library"));
}

}  // namespace tarnel
