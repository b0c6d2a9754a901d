// The back end killed (SIGKILL) at random moments while it writes: settings.json and
// library.json, the session store (real libsecret on a private bus), downloads into an
// instance, and the fetch bridge's cookie jar. Afterwards every document holds either the old
// or the new content: never a mix, a cut or an empty file, and never older than the last write
// that was answered. Prints the figures: kills tried, documents checked, lost, mixed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/hex.hpp"
#include "core/json.hpp"
#include "support/driver.hpp"
#include "support/https_server.hpp"
#include "support/secret_service.hpp"

namespace tarnel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Figures {
  int kills = 0;
  int after_first_write = 0;  // kills that came after at least one answered write
  int checked = 0;
  int lost = 0;
  int mixed = 0;
};

Figures& totals() {
  static Figures figures;
  return figures;
}

void report(const char* what, const Figures& f) {
  std::printf("kill test %s: %d kills tried (%d after the first write), %d documents checked, %d lost, %d mixed\n",
              what, f.kills, f.after_first_write, f.checked, f.lost, f.mixed);
  auto& t = totals();
  t.kills += f.kills, t.after_first_write += f.after_first_write, t.checked += f.checked, t.lost += f.lost,
      t.mixed += f.mixed;
}

class TotalsPrinter : public ::testing::Environment {
 public:
  void TearDown() override { report("in all", Figures(totals())); }
};
const auto* const totals_printer = ::testing::AddGlobalTestEnvironment(new TotalsPrinter);
// Writes to a killed child must fail with EPIPE, not end this process.
const bool pipe_signal_ignored = (::signal(SIGPIPE, SIG_IGN), true);

std::mt19937& random_source() {
  static std::mt19937 source = [] {
    unsigned seed = std::random_device{}();
    if (const char* given = std::getenv("TARNEL_KILL_SEED")) seed = static_cast<unsigned>(std::stoul(given));
    std::printf("kill test seed: %u (TARNEL_KILL_SEED repeats it)\n", seed);
    return std::mt19937(seed);
  }();
  return source;
}

struct RunOutput {
  std::vector<std::string> lines;
  std::vector<std::chrono::microseconds> arrivals;  // of each line, from the start
};

// A child process fed `input` from a thread of its own, killed after `delay` or once it has
// written `enough` lines; its output up to the kill.
RunOutput run_and_kill(const std::vector<std::string>& argv, const Environment& environment, std::string input,
                       std::chrono::microseconds delay, std::size_t enough = SIZE_MAX) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : environment) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = argv;
  for (auto& s : arg_strings) args.push_back(s.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);

  std::thread feeder([fd = in[1], input = std::move(input)] {
    std::string_view rest = input;
    while (!rest.empty()) {
      auto n = ::write(fd, rest.data(), rest.size());
      if (n <= 0) break;  // the child is gone
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  RunOutput output;
  std::mutex mutex;
  std::condition_variable grown;
  const auto started = std::chrono::steady_clock::now();
  std::thread reader([fd = out[0], &output, &mutex, &grown, started] {
    char buffer[65536];
    std::string partial;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      partial.append(buffer, static_cast<std::size_t>(n));
      auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
      std::lock_guard lock(mutex);
      for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
        output.lines.push_back(partial.substr(0, end));
        output.arrivals.push_back(now);
      }
      grown.notify_all();
    }
  });
  {
    std::unique_lock lock(mutex);
    grown.wait_for(lock, delay, [&] { return output.lines.size() >= enough; });
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  reader.join();
  ::close(in[1]);  // after the kill, so the feeder's writes end with EPIPE rather than EOF
  feeder.join();
  ::close(out[0]);
  return output;
}

// When to kill: from a little before the first line of output of an unhurried run (the end of
// start-up) to its `last`th line, so that most kills land among the writes.
struct KillWindow {
  std::chrono::microseconds from, to;
  std::chrono::microseconds pick() const {
    return std::chrono::microseconds(std::uniform_int_distribution<long>(from.count(), to.count())(random_source()));
  }
};

KillWindow window_of(const RunOutput& calm, std::size_t last) {
  if (calm.arrivals.empty()) return {2ms, 300ms};
  auto to = calm.arrivals[std::min(last, calm.arrivals.size() - 1)];
  return {calm.arrivals.front() * 7 / 10, std::max(to, calm.arrivals.front() + 1ms)};
}

RunOutput run_driver_and_kill(const Environment& environment, const std::vector<Json>& calls,
                              std::chrono::microseconds delay, std::size_t enough = SIZE_MAX) {
  std::string input;
  for (const auto& call : calls) input += dump_compact(call) + "\n";
  return run_and_kill({driver_program().string()}, environment, std::move(input), delay, enough);
}

// The first run of a kill loop is left to answer every call (or `enough` lines), within 30 s,
// and gives the window of the kills of the later runs; it is killed too, idle.
std::chrono::microseconds first_run_delay() { return 30s; }

// Ids of the calls the driver answered with success before it was killed.
std::vector<long> answered_ids(const RunOutput& output) {
  std::vector<long> ids;
  for (const auto& line : output.lines) {
    auto answer = parse_json(line);
    if (answer && answer->is_object() && answer->value("ok", false) && answer->contains("id") &&
        (*answer)["id"].is_number_integer())
      ids.push_back((*answer)["id"].get<long>());
  }
  return ids;
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string sha1_hex(std::string_view bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return lower_hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string random_text(std::size_t size) {
  std::string text(size, 'a');
  for (auto& c : text) c = static_cast<char>('a' + random_source()() % 26);
  return text;
}

// One document written by numbered versions. `check` compares the file with the versions sent:
// it must be byte for byte one of them, not older than the last answered one; absent only while
// no version was ever answered.
class VersionedDocument {
 public:
  explicit VersionedDocument(fs::path file) : file_(std::move(file)) {}

  const fs::path& file() const { return file_; }
  void sent(long version, std::string bytes) { versions_[version] = std::move(bytes); }
  void answered(long version) { last_answered_ = std::max(last_answered_, version); }

  // `version_of` finds the version number in the file's text (nullopt when it has none).
  void check(Figures& figures, const std::function<std::optional<long>(const std::string&)>& version_of) {
    ++figures.checked;
    auto text = read_file(file_);
    if (!text) {
      if (last_answered_ >= 0) {
        ++figures.lost;
        ADD_FAILURE() << file_ << " is gone after version " << last_answered_ << " was written";
      }
      return;
    }
    auto version = version_of(*text);
    auto sent = version ? versions_.find(*version) : versions_.end();
    if (sent == versions_.end() || sent->second != *text) {
      ++figures.mixed;
      ADD_FAILURE() << file_ << " holds " << text->size() << " bytes that no write sent: " << text->substr(0, 120);
      return;
    }
    if (*version < last_answered_) {
      ++figures.lost;
      ADD_FAILURE() << file_ << " holds version " << *version << " after version " << last_answered_ << " was written";
    }
  }

 private:
  fs::path file_;
  std::map<long, std::string> versions_;
  long last_answered_ = -1;
};

std::optional<long> number_field(const std::string& text, const char* key) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object() || !parsed->contains(key) || !(*parsed)[key].is_number_integer())
    return std::nullopt;
  return (*parsed)[key].get<long>();
}

constexpr const char* kDataFolder = ".local/share/io.tarnel-mc.TarnelLauncher";

TEST(KillTest, SettingsAndLibraryHoldTheOldOrTheNewDocument) {
  ScratchFolder home;
  auto environment = environment_for_home(home.path());
  VersionedDocument settings(home.path() / kDataFolder / "settings.json");
  VersionedDocument library(home.path() / kDataFolder / "library.json");
  Figures figures;
  long next = 0;
  std::optional<KillWindow> window;
  for (int kill = 0; kill < 80; ++kill) {
    std::vector<Json> calls;
    for (int i = 0; i < 30; ++i, ++next) {
      bool is_settings = next % 2 == 0;
      // Sizes from a few bytes to several pages, so a cut write would show.
      auto size = std::uniform_int_distribution<std::size_t>(0, i % 7 == 0 ? 60000 : 600)(random_source());
      Json document{{"n", next}, {"pad", random_text(size)}};
      (is_settings ? settings : library).sent(next, *dump_document(document));
      calls.push_back({{"cmd", is_settings ? "settings_write" : "library_write"},
                       {"args", {{is_settings ? "settings" : "library", document}}},
                       {"id", next}});
    }
    auto output = window ? run_driver_and_kill(environment, calls, window->pick())
                         : run_driver_and_kill(environment, calls, first_run_delay(), calls.size());
    if (!window) window = window_of(output, calls.size() / 3);
    auto answered = answered_ids(output);
    ++figures.kills;
    figures.after_first_write += !answered.empty();
    for (long id : answered) (id % 2 == 0 ? settings : library).answered(id);
    settings.check(figures, [](const std::string& t) { return number_field(t, "n"); });
    library.check(figures, [](const std::string& t) { return number_field(t, "n"); });
  }
  report("settings and library", figures);
  int leftovers = 0;
  for (const auto& entry : fs::directory_iterator(home.path() / kDataFolder))
    leftovers += entry.path().extension() == ".tmp";
  std::printf("kill test settings and library: %d temporary files left behind by killed writes\n", leftovers);
  EXPECT_EQ(figures.lost + figures.mixed, 0);
}

TEST(KillTest, SessionStoreHoldsTheOldOrTheNewMap) {
  const auto& secrets = SecretService::shared();
  ScratchFolder home;
  auto environment = environment_for_home(home.path());
  environment.erase("TARNEL_DRIVER_MEMORY_CREDENTIALS");
  environment["DBUS_SESSION_BUS_ADDRESS"] = secrets.bus_address();
  const std::vector<std::string> origins{"https://a.example", "https://b.example"};
  std::map<std::string, long> last_answered{{origins[0], -1}, {origins[1], -1}};
  Figures figures;
  long next = 0;
  std::optional<KillWindow> window;
  for (int kill = 0; kill < 40; ++kill) {
    std::vector<Json> calls;
    std::map<long, std::string> origin_of;
    for (int i = 0; i < 24; ++i, ++next) {
      const auto& origin = origins[next % 2];
      origin_of[next] = origin;
      calls.push_back({{"cmd", "tarnel_session_set"},
                       {"args", {{"origin", origin}, {"token", "token-" + std::to_string(next)}}},
                       {"id", next}});
    }
    auto output = window ? run_driver_and_kill(environment, calls, window->pick())
                         : run_driver_and_kill(environment, calls, first_run_delay(), calls.size());
    if (!window) window = window_of(output, calls.size() / 3);
    auto answered = answered_ids(output);
    ++figures.kills;
    figures.after_first_write += !answered.empty();
    for (long id : answered) last_answered[origin_of[id]] = std::max(last_answered[origin_of[id]], id);

    Driver reader(environment);
    for (const auto& origin : origins) {
      ++figures.checked;
      auto answer = reader.call("tarnel_session_get", {{"origin", origin}});
      ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
      const auto& token = answer["value"];
      if (token.is_null()) {
        if (last_answered[origin] >= 0) ++figures.lost, ADD_FAILURE() << origin << " lost its session";
        continue;
      }
      auto text = token.is_string() ? token.get<std::string>() : "";
      long version = text.starts_with("token-") ? std::stol(text.substr(6)) : -1;
      if (version < 0 || version >= next || origins[version % 2] != origin) {
        ++figures.mixed;
        ADD_FAILURE() << origin << " holds " << token.dump();
      } else if (version < last_answered[origin]) {
        ++figures.lost;
        ADD_FAILURE() << origin << " holds token " << version << " after " << last_answered[origin] << " was stored";
      }
    }
    reader.finish();
  }
  report("session store", figures);
  EXPECT_EQ(figures.lost + figures.mixed, 0);
}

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
    auto bytes = read_file(download.file);
    if (bytes && sha1_hex(*bytes) != download.sha1) {
      ++figures.mixed;
      ADD_FAILURE() << download.file << " holds " << bytes->size() << " bytes with the wrong digest";
    }
  }
  int complete = 0, leftovers = 0;
  for (const auto& download : downloads) complete += fs::exists(download.file);
  for (const auto& entry : fs::recursive_directory_iterator(instance / "libraries"))
    leftovers += entry.is_regular_file() && entry.path().filename().string().starts_with(".");
  report("downloads", figures);
  std::printf("kill test downloads: %d complete, %d absent, %d hidden spool files left behind\n", complete,
              static_cast<int>(downloads.size()) - complete, leftovers);
  EXPECT_EQ(figures.lost + figures.mixed, 0);
}

// A cookie line of the jar: seven fields separated by tabs.
bool is_cookie_line(const std::string& line) { return std::count(line.begin(), line.end(), '\t') == 6; }

TEST(KillTest, CookieJarHoldsTheOldOrTheNewCookies) {
#ifndef TARNEL_TEST_HOOKS
  GTEST_SKIP() << "the cookie writer reaches the loopback server only in test-hook builds";
#endif
  HttpsServer server;
  std::atomic<long> served{0};
  server.on_get("/crash/cookie", [&](const httplib::Request&, httplib::Response& response) {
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
    for (const auto& line : lines)
      if (!line.empty()) last_saved = std::max(last_saved, std::stol(line));

    ++figures.checked;
    auto text = read_file(jar);
    if (!text) {
      if (last_saved >= 0) ++figures.lost, ADD_FAILURE() << "the jar is gone after request " << last_saved;
      continue;
    }
    std::istringstream stream(*text);
    std::vector<std::string> lines_of_jar;
    for (std::string line; std::getline(stream, line);) lines_of_jar.push_back(line);
    std::optional<long> n;
    bool whole = text->starts_with("# Netscape HTTP Cookie File\n") && text->ends_with("\n") && lines_of_jar.size() == 3;
    for (std::size_t i = 1; whole && i < lines_of_jar.size(); ++i) {
      whole = is_cookie_line(lines_of_jar[i]);
      auto value_at = lines_of_jar[i].rfind('\t');
      auto name_at = lines_of_jar[i].rfind('\t', value_at - 1);
      auto name = lines_of_jar[i].substr(name_at + 1, value_at - name_at - 1);
      if (whole && name == "n") n = std::stol(lines_of_jar[i].substr(value_at + 1));
    }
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
