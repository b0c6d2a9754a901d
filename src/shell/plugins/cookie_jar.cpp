/*
 * Keeps cookies as Netscape cookie-file lines keyed by domain, path and name, and persists them to
 * a private file. A transfer takes a snapshot, then applies back only the keys its own transfer
 * added, changed or dropped. `save` writes the whole jar atomically, and only when its text
 * differs from the text last written or loaded. `mutex_` guards the map, while `file_mutex_`
 * serialises saves together with `written_`.
 */
#include "shell/plugins/cookie_jar.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "core/result.hpp"
#include "platform/files.hpp"

namespace tarnel::shell::plugins {
namespace {

// Writes `bytes` to `target` through a temporary file in the same folder (mode 0600), flushed
// and then renamed over the target, so a reader never sees a partial file.
Result<void> write_private_file_atomically(const std::filesystem::path& target, const std::string& bytes) {
  // Filesystem calls report through `ec` instead of throwing.
  std::error_code ec;
  auto folder = target.parent_path();
  // Only a folder that is missing is created and set to 0700; an existing folder keeps its mode.
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected("create " + folder.string() + ": " + ec.message());
    ::chmod(folder.c_str(), 0700);
  }
  auto temporary = target;
  // The process id keeps temporaries apart, for example "cookies.txt.tmp-4242".
  temporary += ".tmp-" + std::to_string(::getpid());
  auto written = platform::write_file_atomically(target, temporary, bytes,
                                                 {.create_mode = std::filesystem::perms(0600), .final_mode = std::filesystem::perms(0600), .reuse_temporary = true});
  if (!written) {
    // Only a failed rename is labelled "rename"; every other failing step reads as "write".
    auto step = written.error().step == platform::AtomicWriteError::Step::Rename ? "rename " : "write ";
    return std::unexpected(step + temporary.string() + ": " + written.error().message);
  }
  return {};
}

}  // namespace

std::optional<std::string> cookie_identity(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // At most seven fields are split off, and only fields 0, 2 and 5 are used. A line such as
  // "a\tb\tc" yields three fields and no identity.
  while (fields.size() < 7) {
    auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() < 7) return std::nullopt;
  auto domain = fields[0];
  // Ten is the length of "#HttpOnly_", so "#HttpOnly_.x.org" and ".x.org" share one identity.
  if (domain.starts_with("#HttpOnly_")) domain.remove_prefix(10);
  std::string key(domain);
  // For example, ".x.org\t/\tsid" is domain, path and name joined by tabs.
  key.append("\t").append(fields[2]).append("\t").append(fields[5]);
  return key;
}

CookieJar::Cookies CookieJar::snapshot() const {
  std::lock_guard guard(mutex_);
  return cookies_;
}

void CookieJar::apply(const Cookies& before, const Cookies& after) {
  std::lock_guard guard(mutex_);
  for (const auto& [key, line] : after) {
    auto was = before.find(key);
    // Only keys this transfer added or changed overwrite the jar, so unchanged keys keep what
    // other transfers wrote meanwhile.
    if (was == before.end() || was->second != line) cookies_[key] = line;
  }
  for (const auto& [key, line] : before) {
    // A cookie is erased only when this transfer's view dropped it.
    if (!after.contains(key)) cookies_.erase(key);
  }
}

void CookieJar::add_line(std::string_view line) {
  if (auto key = cookie_identity(line)) {
    std::lock_guard guard(mutex_);
    cookies_[*key] = std::string(line);
  }
}

std::string CookieJar::text() const {
  std::lock_guard guard(mutex_);
  std::string out = "# Netscape HTTP Cookie File\n";
  // Map order sorts the lines by identity, so equal cookies always give equal text for the
  // comparison in `save`.
  for (const auto& [key, line] : cookies_) out.append(line).push_back('\n');
  return out;
}

void CookieJar::load(const std::filesystem::path& path) {
  auto text = platform::read_file(path);
  // When the file cannot be read, the jar and `written_` stay as they were.
  if (!text) return;
  // `written_` holds the raw file text, so a file that `save` wrote reloads to equal text and is
  // not rewritten.
  written_ = std::move(*text);
  std::istringstream lines(written_);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Comment lines are skipped, except "#HttpOnly_" lines, which are cookies.
    if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0)) continue;
    add_line(line);
  }
}

void CookieJar::save(const std::filesystem::path& path) {
  if (path.empty()) return;
  std::lock_guard guard(file_mutex_);
  auto text = this->text();
  if (text == written_) return;
  // `written_` advances only on success, so a failed write is tried again at the next save.
  if (write_private_file_atomically(path, text)) written_ = std::move(text);
}

}  // namespace tarnel::shell::plugins
