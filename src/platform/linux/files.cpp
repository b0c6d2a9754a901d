#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/paths.hpp"

namespace tarnel::platform {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing would loop for ever.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

namespace {

int write_and_flush(int fd, std::string_view bytes, const AtomicWriteOptions& options) {
  if (options.final_mode && ::fchmod(fd, static_cast<mode_t>(*options.final_mode)) != 0) return errno;
  if (int error = write_all(fd, bytes); error != 0) return error;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

void sync_folder_of(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

AtomicWriteError atomic_write_error(AtomicWriteError::Step step, int error) {
  return AtomicWriteError{step, std::strerror(error), os_error_text(error)};
}

}  // namespace

std::expected<OutputFile, std::string> OutputFile::open(const std::filesystem::path& path, const Options& options) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.create == Create::New ? O_EXCL : O_TRUNC);
  if (!options.follow_link) flags |= O_NOFOLLOW;
  int descriptor = ::open(path.c_str(), flags, static_cast<mode_t>(options.mode));
  if (descriptor < 0) return std::unexpected(os_error_text(errno));
  return OutputFile(descriptor);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() { (void)close(); }

std::expected<void, std::string> OutputFile::write(std::string_view bytes) {
  if (int error = write_all(descriptor_, bytes); error != 0) return std::unexpected(os_error_text(error));
  return {};
}

std::expected<void, std::string> OutputFile::set_mode(std::filesystem::perms mode) {
  if (::fchmod(descriptor_, static_cast<mode_t>(mode)) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<void, std::string> OutputFile::close() {
  if (descriptor_ < 0) return {};
  int result = ::close(std::exchange(descriptor_, -1));
  if (result != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<std::string, ReadFileError> read_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ReadFileError{errno == ENOENT, os_error_text(errno)});
  std::string content;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return std::unexpected(ReadFileError{false, os_error_text(error)});
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::expected<void, std::string> create_folder(const std::filesystem::path& path, std::filesystem::perms mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<void, std::string> remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                            const std::filesystem::path& temporary,
                                                            std::string_view bytes,
                                                            const AtomicWriteOptions& options) {
  using Step = AtomicWriteError::Step;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (options.reuse_temporary ? O_TRUNC : O_EXCL);
  int fd = ::open(temporary.c_str(), flags, static_cast<mode_t>(options.create_mode));
  if (fd < 0) return std::unexpected(atomic_write_error(Step::Create, errno));
  auto fail = [&temporary](Step step, int error) -> std::expected<void, AtomicWriteError> {
    ::unlink(temporary.c_str());
    return std::unexpected(atomic_write_error(step, error));
  };
  if (int error = write_and_flush(fd, bytes, options); error != 0) {
    ::close(fd);
    return fail(Step::Write, error);
  }
  if (::close(fd) != 0) return fail(Step::Write, errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(Step::Rename, errno);
  if (options.sync_folder) sync_folder_of(target);
  return {};
}

}  // namespace tarnel::platform
