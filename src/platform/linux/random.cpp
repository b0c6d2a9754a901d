/*
 * Fills a string of `count` bytes from getrandom, calling it again until every byte is written.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace tarnel::platform {

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    // Flags 0 block until the pool is ready; a call may return fewer bytes than asked.
    ssize_t n = ::getrandom(out.data() + filled, count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only a kernel without getrandom (before 3.17) gets here.
      throw std::runtime_error("getrandom failed");
    }
    filled += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace tarnel::platform
