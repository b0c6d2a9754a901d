#include "config/json_document.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

#include "core/hex.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"

namespace tarnel::config {
namespace {

std::string with_cause(std::string_view step, std::string_view what, std::string_view cause) {
  return std::string(step) + " " + std::string(what) + ": " + std::string(cause);
}

constexpr std::size_t kSuffixDigits = 12;

bool is_suffix(std::string_view text) {
  return text.size() == kSuffixDigits &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The temporaries this process writes, and the folders it has swept.
struct Temporaries {
  std::mutex mutex;
  std::set<std::filesystem::path> live;
  std::set<std::filesystem::path> swept;

  static Temporaries& of_process() {
    static auto* temporaries = new Temporaries();  // never destroyed: writers may outlive main
    return *temporaries;
  }

  // Under `mutex`: removes `entry` when it is a temporary that no writer of this process holds.
  // A download may have written its temporary as a folder (a jar unpacking), which goes whole.
  // Answers whether it was one, so that a walk does not look inside.
  bool remove_if_left(const std::filesystem::directory_entry& entry) {
    const auto& path = entry.path();
    if (!is_temporary_name(path.filename().string())) return false;
    if (live.contains(path)) return true;
    std::error_code error;
    auto type = entry.symlink_status(error).type();
    if (type == std::filesystem::file_type::regular) (void)platform::remove_file(path);
    if (type == std::filesystem::file_type::directory) std::filesystem::remove_all(path, error);
    return true;
  }

  // Under `mutex`: removes what a killed write of `file` left beside it, the first time only.
  // Only the temporaries named after `file` go: the folder may be anyone's (a link's target).
  void sweep_once(const std::filesystem::path& file) {
    if (!swept.insert(file).second) return;
    const std::string name = file.filename().string();
    std::error_code error;
    for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
      if (is_temporary_name_of(it->path().filename().string(), name)) remove_if_left(*it);
    }
  }
};

}  // namespace

// ".<name>.<suffix>.tmp" or ".<name>.part-<suffix>" for some non-empty name.
bool is_temporary_name(std::string_view name) {
  if (!name.starts_with('.')) return false;
  name.remove_prefix(1);
  constexpr std::string_view tmp = ".tmp", part = ".part-";
  if (name.ends_with(tmp) && name.size() > tmp.size() + kSuffixDigits + 1) {
    auto stem = name.substr(0, name.size() - tmp.size());
    return is_suffix(stem.substr(stem.size() - kSuffixDigits)) && stem[stem.size() - kSuffixDigits - 1] == '.';
  }
  return name.size() > part.size() + kSuffixDigits && is_suffix(name.substr(name.size() - kSuffixDigits)) &&
         name.substr(name.size() - kSuffixDigits - part.size(), part.size()) == part;
}

bool is_temporary_name_of(std::string_view name, std::string_view file_name) {
  if (!is_temporary_name(name)) return false;
  name.remove_prefix(1);
  if (!name.starts_with(file_name)) return false;
  name.remove_prefix(file_name.size());
  // What is left is ".<suffix>.tmp" or ".part-<suffix>" exactly.
  return name.size() == std::string_view(".part-").size() + kSuffixDigits
             ? name.starts_with(".part-")
             : name.size() == 1 + kSuffixDigits + std::string_view(".tmp").size() && name.starts_with('.') &&
                   name.ends_with(".tmp");
}

bool is_live_temporary(const std::filesystem::path& path) {
  auto& temporaries = Temporaries::of_process();
  std::lock_guard guard(temporaries.mutex);
  return temporaries.live.contains(path);
}

void sweep_temporaries_under(const std::filesystem::path& root) {
  auto& temporaries = Temporaries::of_process();
  std::error_code error;
  // Links are not followed; the lock is taken entry by entry, so writers go on meanwhile.
  std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied, error), end;
  for (; !error && it != end; it.increment(error)) {
    std::lock_guard guard(temporaries.mutex);
    if (temporaries.remove_if_left(*it)) it.disable_recursion_pending();
  }
}

LiveTemporary::LiveTemporary(const std::filesystem::path& file, TemporaryKind kind) {
  auto suffix = lower_hex(platform::random_bytes(kSuffixDigits / 2));
  // Built by appending: GCC 12 at -O3 misreads `"." + std::string` as an oversized copy.
  std::string name{"."};
  name.append(file.filename().string()).append(kind == TemporaryKind::Document ? "." : ".part-").append(suffix);
  if (kind == TemporaryKind::Document) name.append(".tmp");
  path_ = file.parent_path() / name;
  auto& temporaries = Temporaries::of_process();
  std::lock_guard guard(temporaries.mutex);
  temporaries.sweep_once(file);
  temporaries.live.insert(path_);
}

LiveTemporary::~LiveTemporary() {
  auto& temporaries = Temporaries::of_process();
  std::lock_guard guard(temporaries.mutex);
  temporaries.live.erase(path_);
}

Result<Json> read_json_document(const std::filesystem::path& file, std::string_view what,
                                const std::function<void(const std::filesystem::path&)>& not_a_file) {
  auto text = platform::read_file(file);
  if (!text && text.error().missing) return Json();
  if (!text && text.error().special) {
    if (not_a_file) not_a_file(file);
    return Json();
  }
  if (!text) return std::unexpected(with_cause("read", what, text.error().cause));
  auto parsed = parse_json(*text, {.max_depth = 127});
  if (!parsed) return std::unexpected(with_cause("parse", what, parsed.error()));
  return std::move(*parsed);
}

namespace {

constexpr int kMostLinkHops = 40;  // as many as the system follows in one path

// The file a write of `file` replaces: `file`, or the end of the chain of links there (which
// need not exist). Fails for a chain that loops or runs longer than the system would follow.
Result<std::filesystem::path> file_behind_links(std::filesystem::path file) {
  for (int hop = 0; hop <= kMostLinkHops; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) return file;
    auto target = std::filesystem::read_symlink(file, error);
    if (error) return std::unexpected(platform::os_error_text(error.value()));
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  return std::unexpected(platform::os_error_text(static_cast<int>(std::errc::too_many_symbolic_link_levels)));
}

// Whether something is at `file` (not a link) that is neither a file nor a folder: a FIFO, a
// device, a socket, which a write never replaces.
bool holds_special_file(const std::filesystem::path& file) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(file, error);
  if (error || status.type() == std::filesystem::file_type::not_found) return false;
  return !std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status) &&
         !std::filesystem::is_symlink(status);
}

// Whether a file is at `file` (not a link) that a write must not replace unseen: one that does
// not read as a document.
bool holds_unreadable_document(const std::filesystem::path& file, std::string_view what) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(file, error);
  if (error || !std::filesystem::is_regular_file(status)) return false;
  return !read_json_document(file, what).has_value();
}

// "20261217T162045Z": the UTC time to the second, fit for a file name.
std::string utc_stamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss clock{floor<seconds>(time - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

constexpr int kMostKeptNames = 1000;  // kept copies of one document within one second

// Moves `file` to a free "<name>.unreadable-<time>[-<n>]" beside it and answers that path.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& file,
                                         std::chrono::system_clock::time_point now) {
  std::string name = file.filename().string();
  name.append(".unreadable-").append(utc_stamp(now));
  for (int attempt = 1; attempt <= kMostKeptNames; ++attempt) {
    auto kept = file.parent_path() / (attempt == 1 ? name : name + "-" + std::to_string(attempt));
    auto moved = platform::move_without_replacing(file, kept);
    if (moved) return kept;
    if (!moved.error().taken) return std::unexpected(moved.error().cause);
  }
  return std::unexpected(platform::os_error_text(static_cast<int>(std::errc::file_exists)));
}

}  // namespace

Result<void> write_json_document(const std::filesystem::path& file, const Json& value,
                                 std::string_view what, const DocumentWriteOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected("create data dir: " + platform::os_error_text(ec.value()));
  auto text = dump_document(value);
  if (!text) return std::unexpected(with_cause("encode", what, text.error()));
  auto target = file_behind_links(file);
  if (!target) return std::unexpected(with_cause("write", what, target.error()));
  const auto not_regular = with_cause("write", file.filename().string(), platform::kNotRegularFile);
  if (holds_special_file(*target)) return std::unexpected(not_regular);
  // Only once the new bytes are safely on disk: a full disk leaves the old file where it was.
  // The rename would replace whatever is there by then, so what is there is looked at again.
  auto keep_unreadable = [&]() -> Result<void> {
    if (holds_special_file(*target)) return std::unexpected(std::string(platform::kNotRegularFile));
    if (!holds_unreadable_document(*target, what)) return {};
    TARNEL_TRY(kept, keep_aside(*target, options.now));
    if (options.kept) options.kept(*target, kept);
    return {};
  };
  auto written = write_file_atomically(*target, *text, keep_unreadable);
  if (!written && written.error() == platform::kNotRegularFile) return std::unexpected(not_regular);
  if (!written) return std::unexpected(with_cause("write", what, written.error()));
  return {};
}

Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                   std::function<Result<void>()> before_rename) {
  LiveTemporary temporary(file, TemporaryKind::Document);
  auto written = platform::write_file_atomically(
      file, temporary.path(), bytes, {.sync_folder = true, .before_rename = std::move(before_rename)});
  if (!written) return std::unexpected(written.error().cause);
  return {};
}

}  // namespace tarnel::config
