// A log reader that runs out of memory ends by itself: it closes the game's stream and returns,
// instead of letting the exception end the launcher. Out of memory is simulated by this test
// program's operator new, which refuses large blocks on a thread that asks it to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>

#include "launch/log_capture.hpp"

namespace {
thread_local bool refuse_large_blocks = false;
}  // namespace

void* operator new(std::size_t size) {
  if (refuse_large_blocks && size >= 4096) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace tarnel::launch {
namespace {

TEST(PumpGameOutput, OutOfMemoryEndsTheReaderAndClosesTheStream) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "line\n", 5), 5);
  auto buffer = std::make_shared<LogBuffer>();
  auto gate = std::make_shared<EventGate>();
  CaptureTarget target{1, "stdout", buffer, nullptr, gate};

  refuse_large_blocks = true;
  pump_game_output(fds[0], target);
  refuse_large_blocks = false;

  // The read end is gone: the game's next write fails instead of filling the pipe.
  std::signal(SIGPIPE, SIG_IGN);
  errno = 0;
  EXPECT_EQ(::write(fds[1], "x\n", 2), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tarnel::launch
