#include "config/json_document.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/hex.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"

namespace tarnel::config {
namespace {

std::string with_cause(std::string_view step, std::string_view what, std::string_view cause) {
  return std::string(step) + " " + std::string(what) + ": " + std::string(cause);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class ReadOutcome { Ok, Missing, Failed };

ReadOutcome read_whole_file(const std::filesystem::path& file, std::string& out, int& error) {
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = errno;
    return error == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
  }
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return ReadOutcome::Failed;
    }
    if (n == 0) return ReadOutcome::Ok;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::expected<Json, std::string> read_json_document(const std::filesystem::path& file, std::string_view what) {
  std::string text;
  int error = 0;
  switch (read_whole_file(file, text, error)) {
    case ReadOutcome::Missing:
      return Json();
    case ReadOutcome::Failed:
      return std::unexpected(with_cause("read", what, platform::os_error_text(error)));
    case ReadOutcome::Ok:
      break;
  }
  auto parsed = parse_json(text, {.max_depth = 127});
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
      file.parent_path() / ("." + file.filename().string() + "." + lower_hex(platform::random_bytes(6)) + ".tmp");
  auto written = platform::write_file_atomically(file, temporary, bytes, {.sync_folder = true});
  if (!written) return std::unexpected(platform::os_error_text(written.error().error));
  return {};
}

}  // namespace tarnel::config
