#include "config/json_document.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
  // Closes now, reporting the error that a deferred write may only show here.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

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

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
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
  auto folder = file.parent_path();
  auto temporary = folder / ("." + file.filename().string() + "." + hex(platform::random_bytes(6)) + ".tmp");
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(platform::os_error_text(errno));
  auto fail = [&temporary](int error) -> std::expected<void, std::string> {
    ::unlink(temporary.c_str());
    return std::unexpected(platform::os_error_text(error));
  };
  if (!write_all(fd.get(), bytes)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(errno);
  // Make the rename itself durable; the new content is complete either way.
  Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace tarnel::config
