// A chatty game: prints N log lines, one write per line like a logger that flushes every line,
// as fast as it can or at a given number of lines a second.
// Usage: log_capture_writer [lines] [lines per second, 0 for as fast as it can]
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  long rate = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  char line[128];
  for (long i = 1; i <= count; ++i) {
    if (rate > 0 && i % 100 == 0) {
      // Sleeps until line i is due, in steps of 100 lines.
      double due = static_cast<double>(i) / static_cast<double>(rate);
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      double ahead = due - (static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9);
      if (ahead > 0) {
        timespec pause{static_cast<time_t>(ahead), static_cast<long>((ahead - static_cast<long>(ahead)) * 1e9)};
        nanosleep(&pause, nullptr);
      }
    }
    int n = std::snprintf(line, sizeof line, "[12:34:56] [Render thread/INFO]: [net.minecraft.client.Minecraft] line %ld\n", i);
    const char* p = line;
    while (n > 0) {
      ssize_t w = ::write(1, p, static_cast<size_t>(n));
      if (w <= 0) return 1;
      p += w;
      n -= static_cast<int>(w);
    }
  }
  return 0;
}
