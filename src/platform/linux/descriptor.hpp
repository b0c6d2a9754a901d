#pragma once
// The one owner of an open file descriptor, and the few descriptor helpers the files of this
// folder share.
#include <expected>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/files.hpp"

namespace tarnel::platform::detail {

// Owns one open descriptor (or none, -1) and closes it when destroyed.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes the one held (its close error is lost) and takes `fd`.
  void reset(int fd = -1);
  // Closes the one held now: 0, or the errno of the close.
  int close();

 private:
  int fd_ = -1;
};

// The descriptor held by an owned one: -1 (refused by every call) for a stream whose descriptor
// has moved on.
inline int descriptor_of(const std::unique_ptr<Descriptor>& descriptor) { return descriptor ? descriptor->get() : -1; }

// Writes all of `bytes` to `fd`, retrying interrupted writes: 0, or the errno of the failed write.
int write_all(int fd, std::string_view bytes);

// A pipe whose two ends are close-on-exec; fails with the errno.
struct PipeEnds {
  Descriptor read;
  Descriptor write;
};
std::expected<PipeEnds, int> make_pipe();

// The descriptors inside the platform's stream types, for this folder only.
struct StreamAccess {
  static InputStream input(Descriptor descriptor);
  static OutputFile output(Descriptor descriptor);
  // -1 for a closed file.
  static int descriptor(const OutputFile& file);
};

}  // namespace tarnel::platform::detail
