// The back end killed (SIGKILL) at random moments while it transfers: downloads into an
// instance, and the fetch bridge's cookie jar. Afterwards a download is absent or has its digest,
// and the jar holds the old or the new cookies, never older than the last save that was reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "kill_support.hpp"
#include "support/driver.hpp"
#include "support/fixture.hpp"
#include "support/https_server.hpp"

namespace tarnel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Forty rounds each request a small and a large artifact into new paths, so every round's files
// are new. All files are checked once at the end: a file may be absent, but a present one must
// match its digest.
TEST(KillTest, DownloadsAreAbsentOrComplete) {
  HttpsServer server;
  // One body small enough to be held in memory, one large enough to be spooled to disk; both
  // sent slowly, so kills land during the transfer as well as around the write.
  const std::string small = random_text(200 * 1024), large = random_text(12 * 1024 * 1024);
  server.serve_slow("/crash/small.jar", small, 16 * 1024, 2ms);
  server.serve_slow("/crash/large.jar", large, 256 * 1024, 2ms);
  ScratchFolder home;
  auto environment = environment_for_home(home.path());
  environment["TARNEL_TEST_CONNECT_TO"] = server.connect_to_env();
  environment["TARNEL_TEST_CA_FILE"] = server.ca_file();
  // Downloads land under this instance's folder, which each call names through loadoutId crash.
  const auto instance = home.path() / kDataFolder / "instances" / "crash";
  struct Download {
    fs::path file;
    std::string sha1;
  };
  std::vector<Download> downloads;
  Figures figures;
  std::optional<KillWindow> window;
  for (int kill = 0; kill < 40; ++kill) {
    std::vector<Json> calls;
    // One call per body; the expected digest is computed from the same body the server serves.
    for (const auto& [name, body] : {std::pair{"small", &small}, std::pair{"large", &large}}) {
      auto path = "libraries/" + std::string(name) + "-" + std::to_string(kill) + ".jar";
      downloads.push_back({instance / path, sha1_hex(*body)});
      calls.push_back({{"cmd", "instance_fetch"},
                       {"args", {{"loadoutId", "crash"},
                                 {"artifact", {{"kind", "library"},
                                               {"path", path},
                                               {"url", "https://libraries.minecraft.net/crash/" + std::string(name) + ".jar"},
                                               {"sha1", downloads.back().sha1}}}}},
                       {"id", kill * 2 + (std::string(name) == "large")}});
    }
    auto output = window ? run_driver_and_kill(environment, calls, window->pick())
                         : run_driver_and_kill(environment, calls, first_run_delay(), calls.size());
    // From well before the first body is in until the large one is written.
    if (!window) window = KillWindow{window_of(output, 1).from / 3, window_of(output, 1).to * 11 / 10};
    auto answered = answered_ids(output);
    ++figures.kills;
    figures.after_first_write += !answered.empty();
  }
  for (const auto& download : downloads) {
    ++figures.checked;
    auto bytes = read_file_if_there(download.file);
    // An absent file passes. Only present bytes with the wrong SHA-1 count as mixed, and nothing
    // in this test counts as lost.
    if (bytes && sha1_hex(*bytes) != download.sha1) {
      ++figures.mixed;
      ADD_FAILURE() << download.file << " holds " << bytes->size() << " bytes with the wrong digest";
    }
  }
  int complete = 0, leftovers = 0;
  for (const auto& download : downloads) complete += fs::exists(download.file);
  // Regular files whose names start with a dot are counted as leftover spool files; they are
  // printed but do not fail the test.
  for (const auto& entry : fs::recursive_directory_iterator(instance / "libraries"))
    leftovers += entry.is_regular_file() && entry.path().filename().string().starts_with(".");
  report("downloads", figures);
  std::printf("kill test downloads: %d complete, %d absent, %d hidden spool files left behind\n", complete,
              static_cast<int>(downloads.size()) - complete, leftovers);
  EXPECT_EQ(figures.lost + figures.mixed, 0);
}

// A cookie line of the jar: seven fields separated by tabs.
bool is_cookie_line(const std::string& line) { return std::count(line.begin(), line.end(), '\t') == 6; }

// A writer program saves cookies from the local server into the jar, and each number it prints is
// taken as a saved request. After each kill, the jar must be whole, its n cookie must have been
// served, and it must not be older than the last number printed.
TEST(KillTest, CookieJarHoldsTheOldOrTheNewCookies) {
#ifndef TARNEL_TEST_HOOKS
  GTEST_SKIP() << "the cookie writer reaches the loopback server only in test-hook builds";
#endif
  HttpsServer server;
  std::atomic<long> served{0};
  server.on_get("/crash/cookie", [&](const httplib::Request&, httplib::Response& response) {
    // Each request gets a new n, sent both as a cookie and as the body. The pad cookie's length,
    // 3000 + n % 997, and its letter change with n, so successive saves differ in their bytes.
    long n = ++served;
    response.set_header("Set-Cookie", "n=" + std::to_string(n) + "; Max-Age=3600; Path=/");
    // A long second cookie whose value changes too, so the jar spans several pages.
    response.set_header("Set-Cookie", "pad=" + std::string(3000 + n % 997, static_cast<char>('a' + n % 26)) + "; Max-Age=3600; Path=/");
    response.set_content(std::to_string(n), "text/plain");
  });
  ScratchFolder home;
  auto environment = environment_for_home(home.path());
  environment["TARNEL_TEST_CONNECT_TO"] = server.connect_to_env();
  environment["TARNEL_TEST_CA_FILE"] = server.ca_file();
  const auto jar = home.path() / ".local/state/io.tarnel-mc.TarnelLauncher/.cookies";
  long last_saved = -1;
  Figures figures;
  std::optional<KillWindow> window;
  const std::vector<std::string> writer{TARNEL_COOKIE_WRITER, jar.string(), "https://api.modrinth.com/crash/cookie"};
  for (int kill = 0; kill < 40; ++kill) {
    auto output = window ? run_and_kill(writer, environment, "", window->pick())
                         : run_and_kill(writer, environment, "", first_run_delay(), 20);
    if (!window) window = window_of(output, 10);
    const auto& lines = output.lines;
    ++figures.kills;
    figures.after_first_write += !lines.empty();
    // Empty lines are skipped; every other line is read as a saved request number.
    for (const auto& line : lines)
      if (!line.empty()) last_saved = std::max(last_saved, std::stol(line));

    ++figures.checked;
    auto text = read_file_if_there(jar);
    if (!text) {
      if (last_saved >= 0) ++figures.lost, ADD_FAILURE() << "the jar is gone after request " << last_saved;
      continue;
    }
    std::istringstream stream(*text);
    std::vector<std::string> lines_of_jar;
    for (std::string line; std::getline(stream, line);) lines_of_jar.push_back(line);
    std::optional<long> n;
    // A whole jar is exactly the header line plus two cookie lines, ending with a newline; a cut
    // file fails one of these tests.
    bool whole = text->starts_with("# Netscape HTTP Cookie File\n") && text->ends_with("\n") && lines_of_jar.size() == 3;
    for (std::size_t i = 1; whole && i < lines_of_jar.size(); ++i) {
      whole = is_cookie_line(lines_of_jar[i]);
      // The value follows the last tab, and the name lies between the last two tabs.
      auto value_at = lines_of_jar[i].rfind('\t');
      auto name_at = lines_of_jar[i].rfind('\t', value_at - 1);
      auto name = lines_of_jar[i].substr(name_at + 1, value_at - name_at - 1);
      // Only the n cookie gives the version; the pad cookie only has to be a complete line.
      if (whole && name == "n") n = std::stol(lines_of_jar[i].substr(value_at + 1));
    }
    // A number above served was never issued, so it counts as mixed, like a malformed jar.
    if (!whole || !n || *n > served) {
      ++figures.mixed;
      ADD_FAILURE() << "the jar holds " << text->size() << " bytes that no save wrote: " << text->substr(0, 200);
    } else if (*n < last_saved) {
      ++figures.lost;
      ADD_FAILURE() << "the jar holds request " << *n << " after request " << last_saved << " was saved";
    }
  }
  report("cookie jar", figures);
  EXPECT_EQ(figures.lost + figures.mixed, 0);
}

}  // namespace
}  // namespace tarnel::test
