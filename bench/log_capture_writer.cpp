// A chatty game: prints N log lines, one write per line like a logger that flushes every line,
// as fast as it can or at a given number of lines a second. The lines look like a modded game's:
// 80 to 200 bytes, with quotes, tabs, brackets and some non-ASCII text, each ending in "line <n>".
// Usage: log_capture_writer [lines] [lines per second, 0 for as fast as it can]
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What comes before " line <n>", in turn.
constexpr const char* kBodies[] = {
    "[12:34:56] [Render thread/INFO]: [net.minecraft.client.Minecraft] Sound engine started: 32 channels, OpenAL Soft",
    "[12:34:56] [Worker-Main-7/WARN]: [com.example.sodium.Config] Option \"chunk_renderer\" is deprecated, using \"default\" instead;",
    "\tat net.minecraft.world.level.chunk.LevelChunk.getBlockState(LevelChunk.java:218) ~[client-intermediary.jar:?]",
    "[12:34:57] [Server thread/INFO]: [net.minecraft.server.MinecraftServer] Joueur « Élodie » a rejoint la partie (São Paulo → Zürich)",
    "[12:34:57] [Render thread/ERROR]: [com.example.iris.Pipeline] Failed to compile shader 'composite.fsh': \"uniform sampler2D colortex0\" expected at 3:14\t(retry 2/3)",
    "[12:34:58] [Netty Client IO #3/INFO]: [io.netty.Bootstrap] Connecting to play.example.net:25565 — 日本語サーバー ☃",
};

}  // namespace

int main(int argc, char** argv) {
  long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  long rate = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  char line[256];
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
    const char* body = kBodies[i % (sizeof kBodies / sizeof kBodies[0])];
    int n = std::snprintf(line, sizeof line, "%s line %ld\n", body, i);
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
