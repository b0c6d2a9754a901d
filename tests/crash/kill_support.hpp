#pragma once
// What the kill tests share: a child killed at a random moment of its run, the window of those
// moments, the figures every test reports, and a document checked against the versions sent.
#include <chrono>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "support/driver.hpp"

namespace tarnel::test {

struct Figures {
  int kills = 0;
  int after_first_write = 0;  // kills that came after at least one answered write
  int checked = 0;
  int lost = 0;
  int mixed = 0;
};

// Prints one test's figures and adds them to the totals printed at the end of the run.
void report(const char* what, const Figures& f);

// The run's random source, seeded from TARNEL_KILL_SEED when it is set (the seed is printed).
std::mt19937& random_source();

struct RunOutput {
  std::vector<std::string> lines;
  std::vector<std::chrono::microseconds> arrivals;  // of each line, from the start
};

// A child process fed `input` from a thread of its own, killed after `delay` or once it has
// written `enough` lines; its output up to the kill.
RunOutput run_and_kill(const std::vector<std::string>& argv, const Environment& environment, std::string input,
                       std::chrono::microseconds delay, std::size_t enough = SIZE_MAX);
// The command test driver run that way, with `calls` as its input.
RunOutput run_driver_and_kill(const Environment& environment, const std::vector<Json>& calls,
                              std::chrono::microseconds delay, std::size_t enough = SIZE_MAX);
// The command test driver fed `calls`, killed as soon as `moment()` holds (it is asked again
// whenever it last said no, so it should look at files the driver writes) or once the driver has
// written `enough` lines; `limit` only bounds a run whose moment never comes.
RunOutput run_driver_and_kill_when(const Environment& environment, const std::vector<Json>& calls,
                                   const std::function<bool()>& moment, std::size_t enough,
                                   std::chrono::seconds limit = std::chrono::seconds(120));

// When to kill: from a little before the first line of output of an unhurried run (the end of
// start-up) to its `last`th line, so that most kills land among the writes.
struct KillWindow {
  std::chrono::microseconds from, to;
  std::chrono::microseconds pick() const {
    return std::chrono::microseconds(std::uniform_int_distribution<long>(from.count(), to.count())(random_source()));
  }
};

KillWindow window_of(const RunOutput& calm, std::size_t last);

// The first run of a kill loop is left to answer every call (or `enough` lines), within 30 s,
// and gives the window of the kills of the later runs; it is killed too, idle.
inline std::chrono::microseconds first_run_delay() { return std::chrono::seconds(30); }

// Ids of the calls the driver answered with success before it was killed.
std::vector<long> answered_ids(const RunOutput& output);

std::string sha1_hex(std::string_view bytes);
std::string random_text(std::size_t size);
// The integer `key` of a JSON object's text; nothing for any other text.
std::optional<long> number_field(const std::string& text, const char* key);

// One document written by numbered versions. `check` compares the file with the versions sent:
// it must be byte for byte one of them, not older than the last answered one; absent only while
// no version was ever answered.
class VersionedDocument {
 public:
  explicit VersionedDocument(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }
  void sent(long version, std::string bytes) { versions_[version] = std::move(bytes); }
  void answered(long version) { last_answered_ = std::max(last_answered_, version); }

  // `version_of` finds the version number in the file's text (nullopt when it has none).
  void check(Figures& figures, const std::function<std::optional<long>(const std::string&)>& version_of);

 private:
  std::filesystem::path file_;
  std::map<long, std::string> versions_;
  long last_answered_ = -1;
};

inline constexpr const char* kDataFolder = ".local/share/io.tarnel-mc.TarnelLauncher";

}  // namespace tarnel::test
