// A chatty game: prints N log lines as fast as it can, one write per line like a logger that
// flushes every line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  char line[128];
  for (long i = 1; i <= count; ++i) {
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
