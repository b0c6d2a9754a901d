#include "instance/fetch.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "core/digest.hpp"
#include "config/instance_lock.hpp"
#include "config/instance_paths.hpp"
#include "config/json_document.hpp"
#include "core/text.hpp"
#include "core/zip_names.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace tarnel::instance {
namespace {


Result<void> create_parent(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return std::unexpected("create " + echoed(file.parent_path().string()) + ": " + config::error_text(error));
  return {};
}

// Receives a body into a hidden file beside the target, from its first byte, while its digest
// is computed; the target itself is only touched once the digest is known (commit). A process
// killed mid-transfer leaves the old file or none, never a part of a body under its name.
class BodyReceiver {
 public:
  explicit BodyReceiver(std::filesystem::path target) : target_(std::move(target)) {}
  ~BodyReceiver() { discard_spool(); }

  // False when the body could not be stored (see failure()).
  bool accept(std::string_view chunk) {
    digest_.update(chunk);
    if (!spool_ && !start_spool()) return false;
    if (auto written = spool_->write(chunk); !written) {
      failure_ = "write " + echoed(target_.string()) + ": " + written.error();
      return false;
    }
    return true;
  }

  const std::optional<std::string>& failure() const { return failure_; }
  std::string digest_hex() { return digest_.finish_hex(); }

  // Ends the checked body's spool; its file then holds the whole body (see spool()).
  Result<void> close() {
    if (!spool_path_ && !start_spool()) return std::unexpected(*failure_);  // an empty body
    if (!spool_) return {};
    auto closed = spool_->close();
    spool_.reset();
    if (!closed) return std::unexpected("write " + echoed(target_.string()) + ": " + closed.error());
    return {};
  }
  const std::filesystem::path& spool() const { return spool_path_->path(); }

  // Moves the checked body to the target. Not flushed to disk file by file: a flush per file
  // made an install several times slower than the transfer itself.
  Result<void> commit() {
    TARNEL_TRY_VOID(close());
    std::error_code error;
    std::filesystem::rename(spool_path_->path(), target_, error);
    if (error) return std::unexpected("write " + echoed(target_.string()) + ": " + config::error_text(error));
    spool_path_.reset();
    return {};
  }

 private:
  bool start_spool() {
    if (auto parent = create_parent(target_); !parent) {
      failure_ = parent.error();
      return false;
    }
    spool_path_.emplace(target_, config::TemporaryKind::Download);
    auto spool = platform::OutputFile::open(spool_path_->path(), {.create = platform::OutputFile::Create::New});
    if (!spool) {
      failure_ = "write " + echoed(target_.string()) + ": " + spool.error();
      spool_path_.reset();
      return false;
    }
    spool_.emplace(std::move(*spool));
    return true;
  }

  void discard_spool() {
    spool_.reset();
    if (spool_path_) (void)platform::remove_file(spool_path_->path());
    spool_path_.reset();
  }

  std::filesystem::path target_;
  Sha1Stream digest_;
  std::optional<platform::OutputFile> spool_;
  std::optional<config::LiveTemporary> spool_path_;  // a hidden file beside the target, of this transfer alone
  std::optional<std::string> failure_;
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The entry's components after "." and ".." are applied, or nothing when the name holds a NUL,
// starts with a drive or a separator, or climbs above the top.
std::optional<std::vector<std::string>> safe_entry_components(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (is_separator(name.front())) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return std::nullopt;
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (components.empty()) return std::nullopt;
      components.pop_back();
    } else if (!part.empty() && part != ".") {
      components.emplace_back(part);
    }
    start = end + 1;
  }
  return components;
}

std::string archive_message(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Makes `output` (and its folder) with the entry's data. The first block is read before
// anything is made: an entry whose data cannot be read at all (an unsupported compression
// method or truncated data, which the reader reports as a format error, EILSEQ) is a "jar
// entry" failure and leaves no empty file; data that fails to decompress or its checksum (for
// a small entry, in its only block) is the entry's "extract" failure.
// Takes what it writes from `budget`, the bytes the archive may still unpack to. Messages name
// `named`, the file's place in natives/, wherever `output` is.
Result<void> copy_entry_data(archive* a, const std::filesystem::path& output, const std::filesystem::path& named,
                             std::uint64_t& budget) {
  std::vector<char> buffer(64 * 1024);
  la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
  if (n < 0 && archive_errno(a) == EILSEQ) return std::unexpected("jar entry: " + archive_message(a));
  if (n < 0) return std::unexpected("extract " + echoed(named.string()) + ": " + archive_message(a));
  std::error_code error;
  std::filesystem::create_directories(output.parent_path(), error);
  if (error) return std::unexpected("create " + echoed(named.parent_path().string()) + ": " + config::error_text(error));
  auto file = platform::OutputFile::open(output, {});
  if (!file) return std::unexpected("write " + echoed(named.string()) + ": " + file.error());
  for (bool first = true;; first = false) {
    if (!first) n = archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) return std::unexpected("extract " + echoed(named.string()) + ": " + archive_message(a));
    if (static_cast<std::uint64_t>(n) > budget) return std::unexpected("extract " + echoed(named.string()) + ": archive too large");
    budget -= static_cast<std::uint64_t>(n);
    if (auto written = file->write(std::string_view(buffer.data(), static_cast<size_t>(n))); !written)
      return std::unexpected("extract " + echoed(named.string()) + ": " + written.error());
  }
  if (auto closed = file->close(); !closed) return std::unexpected("extract " + echoed(named.string()) + ": " + closed.error());
  return {};
}

// A jar to unpack and the folder its files go into, each with the path that messages name.
struct Unpacking {
  std::filesystem::path jar, jar_named;
  std::filesystem::path into, into_named;
};

Result<void> unpack_natives(const Unpacking& place, std::uint64_t max_unpacked_bytes);

// The hidden folder beside natives/ that one fetch unpacks a jar into; removed with what it
// still holds. A killed run's folder is recognised and swept like a download's spool.
class UnpackFolder {
 public:
  explicit UnpackFolder(const std::filesystem::path& natives) : temporary_(natives, config::TemporaryKind::Download) {}
  ~UnpackFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(temporary_.path(), ignored);
  }
  const std::filesystem::path& path() const { return temporary_.path(); }

 private:
  config::LiveTemporary temporary_;
};

// Moves every file unpacked into `from` to its place in `natives`, one rename each: the folder is
// shared with the other natives jars, whose files stay.
Result<void> move_unpacked(const std::filesystem::path& from, const std::filesystem::path& natives) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
    std::error_code probe;
    if (it->symlink_status(probe).type() == std::filesystem::file_type::regular) files.push_back(it->path());
  }
  if (error && error != std::errc::no_such_file_or_directory)
    return std::unexpected("extract " + echoed(natives.string()) + ": " + config::error_text(error));
  for (const auto& file : files) {
    auto target = natives / file.lexically_relative(from);
    TARNEL_TRY_VOID(create_parent(target));
    std::filesystem::rename(file, target, error);
    if (error == std::errc::cross_device_link) {  // natives/ is a link to another disk, the player's choice
      error.clear();
      std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing, error);
    }
    if (error) return std::unexpected("extract " + echoed(target.string()) + ": " + config::error_text(error));
  }
  return {};
}

// Unpacks the checked jar in `body` for `target` and moves its files into the instance's natives/.
// The jar's old mark goes first: from then on until the new jar is in place, natives/ may hold a
// mix of this jar's old and new files.
Result<void> put_natives_in_place(BodyReceiver& body, const std::filesystem::path& target,
                                  const std::filesystem::path& dir) {
  TARNEL_TRY_VOID(body.close());
  const auto natives = dir / "natives";
  UnpackFolder folder(natives);
  TARNEL_TRY_VOID(unpack_natives({body.spool(), target, folder.path(), natives}, kMaxNativesBytes));
  (void)platform::remove_file(unpacked_mark_of(target));
  auto moved = move_unpacked(folder.path(), natives);
  if (!moved) {
    // An older jar left in place would look installed beside natives it no longer matches.
    (void)platform::remove_file(target);
    return moved;
  }
  return {};
}

Result<void> write_unpacked_mark(const std::filesystem::path& jar) {
  auto mark = platform::OutputFile::open(unpacked_mark_of(jar), {});
  if (!mark) return std::unexpected("write " + echoed(jar.string()) + ": " + mark.error());
  if (auto closed = mark->close(); !closed) return std::unexpected("write " + echoed(jar.string()) + ": " + closed.error());
  return {};
}

// The instances that this process has swept of killed downloads' leftovers, since the listing
// last saw one in them.
class LeftoverSweeps {
 public:
  static LeftoverSweeps& of_process() {
    static auto* sweeps = new LeftoverSweeps();  // never destroyed: fetches may outlive main
    return *sweeps;
  }

  void before_write(const std::filesystem::path& dir) {
    {
      std::lock_guard guard(mutex_);
      if (!swept_.insert(dir).second) return;
    }
    config::sweep_temporaries_under(dir);
  }

  void leftover_seen(const std::filesystem::path& dir) {
    std::lock_guard guard(mutex_);
    swept_.erase(dir);
  }

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> swept_;
};

constexpr std::string_view kUnpackedMarkSuffix = ".unpacked";

}  // namespace

Lane& download_lane() {
  static Lane* lane = new Lane(kMaxTransfers);  // never destroyed: its tasks may outlive main
  return *lane;
}

Result<ArtifactDto> read_artifact(const Json& value, const DuplicateKeys& duplicates) {
  TARNEL_TRY(record, Record::read(value, duplicates, "ArtifactDto", {{"kind"}, {"path"}, {"url"}, {"sha1", true}}));
  ArtifactDto artifact;
  TARNEL_TRY(kind, record.string(0));
  TARNEL_TRY(path, record.string(1));
  TARNEL_TRY(url, record.string(2));
  TARNEL_TRY(sha1, record.optional_string(3));
  artifact.kind = std::move(kind);
  artifact.path = std::move(path);
  artifact.url = std::move(url);
  artifact.sha1 = std::move(sha1);
  if (value.is_object()) {
    auto size = value.find("sizeBytes");
    if (size != value.end() && size->is_number_unsigned() && size->get<std::uint64_t>() > 0)
      artifact.size = size->get<std::uint64_t>();
  }
  return artifact;
}

Result<void> fetch_artifact(http::Client& http, const config::DataDir& data, const std::string& loadout_id,
                            const ArtifactDto& artifact) {
  const std::string& url = artifact.url;
  if (!url.starts_with("https://")) return std::unexpected("refusing non-https download: " + echoed(url));
  TARNEL_TRY(dir, config::ensure_instance_dir(data, loadout_id));
  TARNEL_TRY(target, config::safe_join(dir, artifact.path));
  TARNEL_TRY_VOID(config::refuse_beside_game(dir));
  LeftoverSweeps::of_process().before_write(dir);

  BodyReceiver body(target);
  long status = 0;
  bool head_seen = false;
  http::Request request{.url = url,
                        .on_head = [&](long code, const http::Headers&) {
                          head_seen = true;
                          status = code;
                          return code >= 200 && code <= 299;
                        },
                        .known_size = artifact.size};
  auto response = http.send_streaming(request, [&](std::string_view chunk) { return body.accept(chunk); });
  if (body.failure()) return std::unexpected(*body.failure());
  if (!response) {
    if (head_seen) return std::unexpected("read " + echoed(url) + ": " + response.error());
    return std::unexpected("download " + echoed(url) + ": " + response.error());
  }
  if (status < 200 || status > 299) return std::unexpected("download " + echoed(url) + " -> " + http::status_text(status));

  std::string actual = body.digest_hex();
  if (artifact.sha1 && !digest_matches(actual, *artifact.sha1))
    return std::unexpected("sha1 mismatch for " + echoed(artifact.path));
  if (artifact.kind == "natives") TARNEL_TRY_VOID(put_natives_in_place(body, target, dir));
  if (carries_unpacked_mark(target.lexically_relative(dir))) TARNEL_TRY_VOID(write_unpacked_mark(target));
  return body.commit();
}

bool is_natives_jar_name(std::string_view file_name) {
  constexpr std::string_view jar = ".jar", natives = "-natives";
  if (!file_name.ends_with(jar)) return false;
  std::string_view stem = file_name.substr(0, file_name.size() - jar.size());
  for (auto at = stem.find(natives); at != std::string_view::npos; at = stem.find(natives, at + 1)) {
    auto after = at + natives.size();
    if (after == stem.size() || stem[after] == '-') return true;
  }
  return false;
}

bool carries_unpacked_mark(const std::filesystem::path& relative) {
  return !relative.empty() && *relative.begin() == "libraries" && is_natives_jar_name(relative.filename().string());
}

std::filesystem::path unpacked_mark_of(const std::filesystem::path& jar) {
  std::string name{"."};
  name.append(jar.filename().string()).append(kUnpackedMarkSuffix);
  return jar.parent_path() / name;
}

bool is_unpacked_mark_name(std::string_view file_name) {
  if (!file_name.starts_with('.') || !file_name.ends_with(kUnpackedMarkSuffix)) return false;
  return is_natives_jar_name(file_name.substr(1, file_name.size() - 1 - kUnpackedMarkSuffix.size()));
}

void note_leftover_in(const std::filesystem::path& dir) { LeftoverSweeps::of_process().leftover_seen(dir); }

Result<void> extract_natives(const std::filesystem::path& jar, const std::filesystem::path& natives,
                             std::uint64_t max_unpacked_bytes) {
  return unpack_natives({jar, jar, natives, natives}, max_unpacked_bytes);
}

namespace {

Result<void> unpack_natives(const Unpacking& place, std::uint64_t max_unpacked_bytes) {
  auto bytes = platform::read_file(place.jar);
  if (!bytes) return std::unexpected("open " + echoed(place.jar_named.string()) + ": " + bytes.error().cause);
  ArchivePtr reader(archive_read_new(), &archive_read_free);
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_memory(reader.get(), bytes->data(), bytes->size()) != ARCHIVE_OK)
    return std::unexpected("read jar: " + archive_message(reader.get()));

  // The reader's names end at a NUL; the central directory's keep it, so such names are skipped.
  auto raw_names = zip_raw_names(*bytes);
  bool first = true;
  std::uint64_t budget = max_unpacked_bytes;
  for (std::size_t index = 0;; ++index) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      if (first) return std::unexpected("read jar: " + archive_message(reader.get()));
      return std::unexpected("jar entry: " + archive_message(reader.get()));
    }
    first = false;
    if (archive_entry_is_encrypted(entry)) return std::unexpected(std::string("jar entry: encrypted entry"));
    const char* raw_name = archive_entry_pathname(entry);
    if (!raw_name) raw_name = archive_entry_pathname_utf8(entry);
    std::string_view name = raw_name ? raw_name : "";
    if (index < raw_names.size() && name_has_inner_nul(name, raw_names[index])) continue;
    if (name.empty() || is_separator(name.back())) continue;  // a directory entry
    if (archive_entry_filetype(entry) != AE_IFREG) continue;  // links and devices are never made
    auto components = safe_entry_components(name);
    if (!components || components->empty()) continue;
    if (components->front() == "META-INF") continue;

    std::filesystem::path output = place.into, named = place.into_named;
    for (const auto& component : *components) output /= component, named /= component;
    TARNEL_TRY_VOID(copy_entry_data(reader.get(), output, named, budget));
  }
  return {};
}

}  // namespace

}  // namespace tarnel::instance
