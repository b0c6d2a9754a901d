#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
  if (options.final_mode && ::fchmod(fd, *options.final_mode) != 0) return errno;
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

}  // namespace

std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                            const std::filesystem::path& temporary,
                                                            std::string_view bytes,
                                                            const AtomicWriteOptions& options) {
  using Step = AtomicWriteError::Step;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (options.reuse_temporary ? O_TRUNC : O_EXCL);
  int fd = ::open(temporary.c_str(), flags, options.create_mode);
  if (fd < 0) return std::unexpected(AtomicWriteError{Step::Create, errno});
  auto fail = [&temporary](Step step, int error) -> std::expected<void, AtomicWriteError> {
    ::unlink(temporary.c_str());
    return std::unexpected(AtomicWriteError{step, error});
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
