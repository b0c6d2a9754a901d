// A log reader that runs out of memory ends by itself: it closes the game's stream and returns,
// instead of letting the exception end the launcher. Out of memory is simulated by this test
// program's operator new, which refuses large blocks on a thread that asks it to.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <new>

#include "launch/log_capture.hpp"

namespace {
thread_local bool refuse_large_blocks = false;
}  // namespace

// The replacements below pair malloc with free; once they are inlined GCC sees free() of what
// it takes for an operator new block and warns, although both sides are ours.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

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
  auto pipe = platform::open_pipe();
  ASSERT_TRUE(pipe) << pipe.error();
  ASSERT_TRUE(pipe->write.write("line\n"));
  auto buffer = std::make_shared<LogBuffer>();
  auto gate = std::make_shared<EventGate>();
  CaptureTarget target{1, "stdout", buffer, nullptr, gate};

  refuse_large_blocks = true;
  pump_game_output(std::move(pipe->read), target);
  refuse_large_blocks = false;

  // The read end is gone: the game's next write fails instead of filling the pipe.
  std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(pipe->write.write("x\n").error(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace tarnel::launch
