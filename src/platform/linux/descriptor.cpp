#include "platform/linux/descriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarnel::platform::detail {

void Descriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int Descriptor::close() {
  if (fd_ < 0) return 0;
  // Linux frees the descriptor even when close fails, so it is never closed twice.
  return ::close(release()) == 0 ? 0 : errno;
}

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

std::expected<PipeEnds, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return PipeEnds{Descriptor(fds[0]), Descriptor(fds[1])};
}

InputStream StreamAccess::input(Descriptor descriptor) {
  return InputStream(std::make_unique<Descriptor>(std::move(descriptor)));
}

OutputFile StreamAccess::output(Descriptor descriptor) {
  return OutputFile(std::make_unique<Descriptor>(std::move(descriptor)));
}

int StreamAccess::descriptor(const OutputFile& file) { return file.is_open() ? file.descriptor_->get() : -1; }

}  // namespace tarnel::platform::detail
