// Lock files through open-file-description locks (F_OFD_*): they belong to the open file, so
// they pass to a child with an inherited descriptor and are not shared between two opens of one
// file in the same process, unlike the per-process locks of plain F_SETLK.
#include <fcntl.h>

#include <cerrno>

#include "platform/linux/descriptor.hpp"
#include "platform/linux/spawn_setup.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnel::platform {
namespace {

using detail::Descriptor;
using detail::descriptor_of;

struct flock slot_range(unsigned slot, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(slot);
  range.l_len = 1;
  return range;
}

// Takes `slot` for writing with `command` (F_OFD_SETLK or F_OFD_SETLKW), retrying interrupted
// calls: 0, or -1 with errno set.
int write_lock(int fd, int command, unsigned slot) {
  auto range = slot_range(slot, F_WRLCK);
  int rc;
  do {
    rc = ::fcntl(fd, command, &range);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

Result<LockFile> LockFile::open(const std::filesystem::path& path) {
  Descriptor descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644));
  if (!descriptor.is_open()) return std::unexpected(os_error_text(errno));
  return LockFile(std::make_unique<Descriptor>(std::move(descriptor)));
}

Result<std::optional<LockFile>> LockFile::open_existing(const std::filesystem::path& path) {
  Descriptor descriptor(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  // Nothing there, or no folder to hold it.
  if (!descriptor.is_open() && (errno == ENOENT || errno == ENOTDIR)) return std::optional<LockFile>{};
  if (!descriptor.is_open()) return std::unexpected(os_error_text(errno));
  return std::optional<LockFile>{LockFile(std::make_unique<Descriptor>(std::move(descriptor)))};
}

LockFile::LockFile(std::unique_ptr<Descriptor> descriptor) : descriptor_(std::move(descriptor)) {}
LockFile::LockFile(LockFile&& other) noexcept = default;
LockFile& LockFile::operator=(LockFile&& other) noexcept = default;
LockFile::~LockFile() = default;

Result<bool> LockFile::try_take(unsigned slot) {
  if (write_lock(descriptor_of(descriptor_), F_OFD_SETLK, slot) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  return std::unexpected(os_error_text(errno));
}

Result<void> LockFile::take(unsigned slot) {
  if (write_lock(descriptor_of(descriptor_), F_OFD_SETLKW, slot) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

Result<bool> LockFile::taken_elsewhere(unsigned slot) const {
  auto range = slot_range(slot, F_WRLCK);
  if (::fcntl(descriptor_of(descriptor_), F_OFD_GETLK, &range) != 0) return std::unexpected(os_error_text(errno));
  return range.l_type != F_UNLCK;
}

void LockFile::close() { descriptor_.reset(); }

namespace detail {

int LockAccess::descriptor(const LockFile& lock) { return descriptor_of(lock.descriptor_); }

}  // namespace detail
}  // namespace tarnel::platform
