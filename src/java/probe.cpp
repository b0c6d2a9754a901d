/*
 * Runs `java -version`, reads the major it reports, and searches runtime folders for bin/java.
 * probe_java_major ties the first two together. It runs the program with a 30-second limit,
 * captured with Capture::StderrOnly, and then takes the major from the first `version "..."` in
 * that text. find_java_binary is independent of them and walks folders without following linked
 * ones.
 */
#include "java/probe.hpp"

#include <chrono>
#include <limits>
#include <vector>

#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnel::java {
namespace {

// A Java that hangs (or a program that is not Java at all) must not hold a launch forever.
constexpr std::chrono::seconds probe_timeout{30};

// Empty text, any non-digit or a value above the uint32 range gives nothing: "4294967296" fails.
// The bound is checked after each digit, so the uint64 never overflows.
std::optional<std::uint32_t> parse_digits(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_version_separator(char c) { return c == '.' || c == '_' || c == '-' || c == '+'; }

}  // namespace

std::optional<std::string> run_java_version(const std::string& program) {
  auto run = platform::run_and_capture(program, {"-version"}, probe_timeout, platform::Capture::StderrOnly);
  if (!run) return std::nullopt;
  // A non-zero exit that still printed something is kept, since the version text may be in it.
  if (run->exit_code != 0 && run->output.empty()) return std::nullopt;
  return run->output;
}

std::optional<std::uint32_t> parse_java_major(std::string_view text) {
  constexpr std::string_view marker = "version \"";
  auto start = text.find(marker);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(start + marker.size());
  auto close = rest.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view version = rest.substr(0, close);

  std::vector<std::string_view> pieces;
  size_t begin = 0;
  // The last piece is always pushed when i reaches the end, so `pieces` is never empty. Empty
  // pieces are kept: "" yields {""}, which parse_digits refuses.
  for (size_t i = 0; i <= version.size(); ++i) {
    if (i == version.size() || is_version_separator(version[i])) {
      pieces.push_back(version.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  // The old "1.x" scheme reads the second piece: "1.8.0_292" splits into {"1","8","0","292"} and
  // gives 8.
  if (pieces.front() == "1") {
    if (pieces.size() < 2) return std::nullopt;
    return parse_digits(pieces[1]);
  }
  return parse_digits(pieces.front());
}

bool probe_java_major(const std::filesystem::path& program, std::uint32_t major) {
  auto text = run_java_version(platform::path_to_display_text(program));
  if (!text) return false;
  auto parsed = parse_java_major(*text);
  return parsed && *parsed == major;
}

// A stack gives the order: each folder's entries are scanned before its subfolders, and the
// subfolder found last is entered first. A folder that cannot be opened is skipped, and an
// iteration error abandons the rest of that folder.
std::optional<std::filesystem::path> find_java_binary(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> stack{root};
  while (!stack.empty()) {
    std::filesystem::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) continue;
    bool in_bin = folder.filename() == "bin";
    for (std::filesystem::directory_iterator end; it != end; it.increment(error)) {
      if (error) break;
      std::error_code probe_error;
      auto status = std::filesystem::symlink_status(it->path(), probe_error);
      if (probe_error) continue;
      // symlink_status keeps linked folders off the stack. A link named java inside bin is still
      // returned.
      if (std::filesystem::is_directory(status)) {
        stack.push_back(it->path());
      } else if (in_bin && it->path().filename() == java_program_name) {
        return it->path();
      }
    }
  }
  return std::nullopt;
}

}  // namespace tarnel::java
