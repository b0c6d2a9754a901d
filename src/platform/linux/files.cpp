/*
 * Implements the platform file helpers on Linux descriptors. Every descriptor opened here is held
 * by a Descriptor at once, so each early return closes it, and a failure becomes os_error_text of
 * the errno. OutputFile and InputStream hold their Descriptor through a unique_ptr. One that was
 * moved from holds none, so descriptor_of gives -1, and its reads, non-empty writes and set_mode
 * fail with EBADF. write_file_atomically goes through create, write_and_flush, close,
 * before_rename, rename and the optional folder flush, unlinking the temporary file when any step
 * after its creation fails.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/linux/descriptor.hpp"
#include "platform/paths.hpp"

namespace tarnel::platform {

using detail::Descriptor;
using detail::descriptor_of;

namespace {

// Changes the mode before writing, so the umask cannot narrow it, and fsyncs so the bytes are on
// disk before the caller renames; returns the first errno, or 0.
int write_and_flush(int fd, std::string_view bytes, const AtomicWriteOptions& options) {
  if (options.final_mode && ::fchmod(fd, static_cast<mode_t>(*options.final_mode)) != 0) return errno;
  if (int error = detail::write_all(fd, bytes); error != 0) return error;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

// A bare file name has an empty parent, so "." is flushed; a failure to open or flush is not
// reported.
void sync_folder_of(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.is_open()) ::fsync(fd.get());
}

// Neither a file nor a folder: a FIFO, a device, a socket.
bool is_special(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

// For EEXIST this gives "File exists" and "File exists (os error 17)".
AtomicWriteError atomic_write_error(AtomicWriteError::Step step, int error) {
  return AtomicWriteError{step, std::strerror(error), os_error_text(error)};
}

}  // namespace

Result<OutputFile> OutputFile::open(const std::filesystem::path& path, const Options& options) {
  // New adds O_EXCL, so an existing file fails with EEXIST; Truncate empties one that exists.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.create == Create::New ? O_EXCL : O_TRUNC);
  if (!options.follow_link) flags |= O_NOFOLLOW;
  if (options.append) flags |= O_APPEND;
  Descriptor descriptor(::open(path.c_str(), flags, static_cast<mode_t>(options.mode)));
  if (!descriptor.is_open()) return std::unexpected(os_error_text(errno));
  return detail::StreamAccess::output(std::move(descriptor));
}

OutputFile::OutputFile(std::unique_ptr<Descriptor> descriptor) : descriptor_(std::move(descriptor)) {}
OutputFile::OutputFile(OutputFile&& other) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept = default;
OutputFile::~OutputFile() = default;

bool OutputFile::is_open() const { return descriptor_ && descriptor_->is_open(); }

Result<void> OutputFile::write(std::string_view bytes) {
  // Empty bytes succeed without a system call, even on a closed file.
  int error = detail::write_all(descriptor_of(descriptor_), bytes);
  if (error != 0) return std::unexpected(os_error_text(error));
  return {};
}

Result<void> OutputFile::set_mode(std::filesystem::perms mode) {
  int result = ::fchmod(descriptor_of(descriptor_), static_cast<mode_t>(mode));
  if (result != 0) return std::unexpected(os_error_text(errno));
  return {};
}

Result<void> OutputFile::close() {
  // Descriptor::close returns 0 for one already closed, so closing twice succeeds.
  if (!descriptor_) return {};
  if (int error = descriptor_->close(); error != 0) return std::unexpected(os_error_text(error));
  return {};
}

InputStream::InputStream() = default;
InputStream::InputStream(std::unique_ptr<Descriptor> descriptor) : descriptor_(std::move(descriptor)) {}
InputStream::InputStream(InputStream&& other) noexcept = default;
InputStream& InputStream::operator=(InputStream&& other) noexcept = default;
InputStream::~InputStream() = default;

bool InputStream::is_open() const { return descriptor_ && descriptor_->is_open(); }

void InputStream::close() {
  // Any error of the close is dropped.
  if (descriptor_) descriptor_->reset();
}

Result<std::size_t> InputStream::read(std::span<char> buffer) {
  while (true) {
    ssize_t n = ::read(descriptor_of(descriptor_), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
}

Result<Pipe> open_pipe() {
  auto ends = detail::make_pipe();
  if (!ends) return std::unexpected(os_error_text(ends.error()));
  return Pipe{detail::StreamAccess::input(std::move(ends->read)), detail::StreamAccess::output(std::move(ends->write))};
}

std::expected<std::string, ReadFileError> read_file(const std::filesystem::path& file) {
  auto special = [] { return std::unexpected(ReadFileError{false, std::string(kNotRegularFile), true}); };
  // A FIFO or a device is never opened (that may block or act), and never read: the first test
  // keeps it closed, the second catches one put there in between.
  struct stat info {};
  // stat follows links; when it fails, the open below reports the real cause, such as a missing
  // file.
  if (::stat(file.c_str(), &info) == 0 && is_special(info.st_mode)) return special();
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; a folder passes both tests and
  // fails at the read with EISDIR.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // Only ENOENT counts as missing.
  if (!fd.is_open()) return std::unexpected(ReadFileError{errno == ENOENT, os_error_text(errno)});
  if (::fstat(fd.get(), &info) == 0 && is_special(info.st_mode)) return special();
  std::string content;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ReadFileError{false, os_error_text(errno)});
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

Result<void> create_folder(const std::filesystem::path& path, std::filesystem::perms mode) {
  // EEXIST counts as created, whatever kind of entry is there.
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
  return {};
}

Result<void> remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<void, MoveError> move_without_replacing(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
  // With RENAME_NOREPLACE an existing `to` fails with EEXIST, which sets `taken`.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int error = errno;
  // A file system without the flag: a second name, which cannot replace anything, then the
  // first one removed.
  if (error == EINVAL || error == ENOSYS) {
    if (::link(from.c_str(), to.c_str()) != 0) {
      error = errno;
    } else {
      // If the old name cannot be removed, the new one is removed again, so the file keeps one
      // name, and the cause from that first unlink is reported.
      if (::unlink(from.c_str()) == 0) return {};
      error = errno;
      ::unlink(to.c_str());
    }
  }
  return std::unexpected(MoveError{error == EEXIST, os_error_text(error)});
}

std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                            const std::filesystem::path& temporary,
                                                            std::string_view bytes,
                                                            const AtomicWriteOptions& options) {
  using Step = AtomicWriteError::Step;
  // O_NOFOLLOW refuses a link at the temporary path; without reuse_temporary, O_EXCL makes a
  // leftover file fail the Create step, and that file is not removed.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (options.reuse_temporary ? O_TRUNC : O_EXCL);
  Descriptor fd(::open(temporary.c_str(), flags, static_cast<mode_t>(options.create_mode)));
  if (!fd.is_open()) return std::unexpected(atomic_write_error(Step::Create, errno));
  auto fail = [&temporary](Step step, int error) -> std::expected<void, AtomicWriteError> {
    ::unlink(temporary.c_str());
    return std::unexpected(atomic_write_error(step, error));
  };
  if (int error = write_and_flush(fd.get(), bytes, options); error != 0) {
    // Closed before the unlink; its close error is dropped, since the write error is the one
    // reported.
    fd.reset();
    return fail(Step::Write, error);
  }
  // A failing close counts as the Write step.
  if (int error = fd.close(); error != 0) return fail(Step::Write, error);
  if (options.before_rename) {
    if (auto prepared = options.before_rename(); !prepared) {
      ::unlink(temporary.c_str());
      // The hook's text serves as both message and cause.
      return std::unexpected(AtomicWriteError{Step::Rename, prepared.error(), prepared.error()});
    }
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(Step::Rename, errno);
  // The write already counts as done, whatever the folder flush does.
  if (options.sync_folder) sync_folder_of(target);
  return {};
}

}  // namespace tarnel::platform
