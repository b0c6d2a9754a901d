#include "config/json_document.hpp"

#include "core/hex.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"

namespace tarnel::config {
namespace {

std::string with_cause(std::string_view step, std::string_view what, std::string_view cause) {
  return std::string(step) + " " + std::string(what) + ": " + std::string(cause);
}

}  // namespace

std::expected<Json, std::string> read_json_document(const std::filesystem::path& file, std::string_view what) {
  auto text = platform::read_file(file);
  if (!text && text.error().missing) return Json();
  if (!text) return std::unexpected(with_cause("read", what, text.error().cause));
  auto parsed = parse_json(*text, {.max_depth = 127});
  if (!parsed) return std::unexpected(with_cause("parse", what, parsed.error()));
  return std::move(*parsed);
}

std::expected<void, std::string> write_json_document(const std::filesystem::path& file, const Json& value,
                                                     std::string_view what) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected("create data dir: " + platform::os_error_text(ec.value()));
  auto text = dump_document(value);
  if (!text) return std::unexpected(with_cause("encode", what, text.error()));
  auto written = write_file_atomically(file, *text);
  if (!written) return std::unexpected(with_cause("write", what, written.error()));
  return {};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
  auto temporary =
      file.parent_path() / std::string(".").append(file.filename().string()).append(".")
                               .append(lower_hex(platform::random_bytes(6))).append(".tmp");
  auto written = platform::write_file_atomically(file, temporary, bytes, {.sync_folder = true});
  if (!written) return std::unexpected(written.error().cause);
  return {};
}

}  // namespace tarnel::config
