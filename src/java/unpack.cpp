#include "java/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <system_error>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/instance_paths.hpp"
#include "core/zip_names.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace tarnel::java {
namespace {

using Components = std::vector<std::string>;
using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::vector<std::string_view> split(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || is_separator(name[i])) {
      if (i > start) parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// ZIP rule: no NUL, no drive or root, ".." never above the top; "." ignored.
std::optional<Components> zip_components(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (is_separator(name.front()) || is_drive_prefix(name)) return std::nullopt;
  Components out;
  for (auto part : split(name)) {
    if (part == ".") continue;
    if (part == "..") {
      if (out.empty()) return std::nullopt;
      out.pop_back();
    } else {
      out.emplace_back(part);
    }
  }
  return out;
}

// tar rule: a leading drive and root are dropped, any ".." skips the entry.
std::optional<Components> tar_components(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (is_drive_prefix(name)) name.remove_prefix(2);
  Components out;
  for (auto part : split(name)) {
    if (part == "..") return std::nullopt;
    if (part != ".") out.emplace_back(part);
  }
  return out;
}

std::filesystem::path join(const std::filesystem::path& root, const Components& components) {
  std::filesystem::path out = root;
  for (const auto& c : components) out /= c;
  return out;
}

std::string os_error(std::errc error) { return config::error_text(std::make_error_code(error)); }

// Creates the folders of `components` below `root`, refusing to pass through a link.
Result<void> make_folders(const std::filesystem::path& root, const Components& components, size_t count) {
  std::filesystem::path current = root;
  for (size_t i = 0; i < count; ++i) {
    current /= components[i];
    std::error_code probe_error;
    auto status = std::filesystem::symlink_status(current, probe_error);
    if (!probe_error && std::filesystem::exists(status)) {
      if (std::filesystem::is_directory(status)) continue;
      if (std::filesystem::is_symlink(status))
        return std::unexpected("create " + current.string() + ": refusing to follow a link");
      return std::unexpected("create " + current.string() + ": " + os_error(std::errc::not_a_directory));
    }
    if (auto made = platform::create_folder(current, std::filesystem::perms(0755)); !made)
      return std::unexpected("create " + current.string() + ": " + made.error());
  }
  return {};
}

std::string archive_message(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

// Replaces whatever non-folder is at `path` (a file or a link is removed, never followed).
void clear_slot(const std::filesystem::path& path) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
    (void)platform::remove_file(path);
}

// The first block of an entry's data, read before anything is made for the entry, so an entry
// whose data cannot be read at all (an unsupported compression method, say) leaves nothing.
struct FirstBlock {
  std::vector<char> buffer = std::vector<char>(64 * 1024);
  la_ssize_t size = 0;
};

Result<FirstBlock> read_first_block(archive* a) {
  FirstBlock block;
  block.size = archive_read_data(a, block.buffer.data(), block.buffer.size());
  if (block.size < 0) return std::unexpected(archive_message(a));
  return block;
}

// Writes the entry's data, `block` first, into a new file at `target`, taking its bytes from
// what the archive may still unpack (`budget`).
Result<void> write_entry_file(archive* a, FirstBlock block, const std::filesystem::path& target, bool executable,
                              std::uint64_t& budget) {
  clear_slot(target);
  auto mode = std::filesystem::perms(executable ? 0755 : 0644);
  auto file = platform::OutputFile::open(target, {.mode = mode, .follow_link = false});
  if (!file) return std::unexpected("write " + target.string() + ": " + file.error());
  std::vector<char>& buffer = block.buffer;
  for (bool first = true;; first = false) {
    la_ssize_t n = first ? block.size : archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) return std::unexpected("extract " + target.string() + ": " + archive_message(a));
    if (static_cast<std::uint64_t>(n) > budget) return std::unexpected("extract " + target.string() + ": archive too large");
    budget -= static_cast<std::uint64_t>(n);
    if (auto written = file->write(std::string_view(buffer.data(), static_cast<size_t>(n))); !written)
      return std::unexpected("extract " + target.string() + ": " + written.error());
  }
  // The umask may have taken bits the archive's mode asks for; executables must stay runnable.
  if (auto set = file->set_mode(mode); !set) return std::unexpected("extract " + target.string() + ": " + set.error());
  if (auto closed = file->close(); !closed) return std::unexpected("extract " + target.string() + ": " + closed.error());
  return {};
}

Result<void> unpack_zip(const std::filesystem::path& temp, std::string_view bytes, std::uint64_t budget) {
  ArchivePtr reader(archive_read_new(), &archive_read_free);
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected("read zip: " + archive_message(reader.get()));
  // The reader's names end at a NUL; the central directory's keep it, so such names are skipped.
  auto raw_names = zip_raw_names(bytes);
  for (std::size_t index = 0;; ++index) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN)
      return std::unexpected((index == 0 ? "read zip: " : "zip entry: ") + archive_message(reader.get()));
    if (archive_entry_is_encrypted(entry)) return std::unexpected(std::string("zip entry: encrypted entry"));
    const char* raw = archive_entry_pathname(entry);
    std::string_view name = raw ? raw : "";
    if (index < raw_names.size() && name_has_inner_nul(name, raw_names[index])) continue;
    auto components = zip_components(name);
    if (!components) continue;
    auto target = join(temp, *components);
    bool folder = !name.empty() && is_separator(name.back());
    if (folder || archive_entry_filetype(entry) == AE_IFDIR) {
      TARNEL_TRY_VOID(make_folders(temp, *components, components->size()));
      continue;
    }
    if (components->empty() || archive_entry_filetype(entry) != AE_IFREG) continue;  // no links from a ZIP
    auto block = read_first_block(reader.get());
    if (!block) return std::unexpected("zip entry: " + block.error());
    TARNEL_TRY_VOID(make_folders(temp, *components, components->size() - 1));
    auto written =
        write_entry_file(reader.get(), std::move(*block), target, (archive_entry_perm(entry) & 0111) != 0, budget);
    if (!written) return written;
  }
}

// What a tar archive has made so far, for the links that follow: every symbolic link (path and
// target) and every regular file.
class TarTree {
 public:
  // Where `target`, read from the folder `from`, leads once the links made so far are followed;
  // none when it climbs above the top, starts at a root or drive, or loops.
  std::optional<Components> resolve(const Components& from, std::string_view target) const {
    int hops = 0;
    return resolve(from, target, hops);
  }
  // Records the link `link` -> `target` when every link made so far, this one among them, still
  // leads inside (a later link can make an earlier one climb out, as `s -> ..` under `e -> s/..`).
  bool add_link(const Components& link, std::string_view target) {
    auto before = links_;
    links_[link] = std::string(target);
    for (const auto& [path, to] : links_) {
      if (!resolve(Components(path.begin(), path.end() - 1), to)) {
        links_ = std::move(before);
        return false;
      }
    }
    files_.erase(link);
    return true;
  }
  void file_made(const Components& path) {
    links_.erase(path);
    files_.insert(path);
  }
  bool is_file(const Components& path) const { return files_.contains(path); }

 private:
  static constexpr int max_hops = 40;

  std::optional<Components> resolve(const Components& from, std::string_view target, int& hops) const {
    if (target.empty() || is_separator(target.front()) || is_drive_prefix(target)) return std::nullopt;
    if (target.find('\0') != std::string_view::npos) return std::nullopt;
    Components current = from;
    for (auto part : split(target)) {
      if (part == ".") continue;
      if (part == "..") {
        if (current.empty()) return std::nullopt;
        current.pop_back();
        continue;
      }
      current.emplace_back(part);
      auto link = links_.find(current);
      if (link == links_.end()) continue;
      if (++hops > max_hops) return std::nullopt;
      auto led = resolve(Components(current.begin(), current.end() - 1), link->second, hops);
      if (!led) return std::nullopt;
      current = std::move(*led);
    }
    return current;
  }

  std::map<Components, std::string> links_;
  std::set<Components> files_;
};

std::string outside_message(const std::filesystem::path& target) {
  return "link " + target.string() + " points outside the runtime";
}

// A hard link: its target must be a file this archive already made inside the runtime.
Result<void> make_hard_link(TarTree& tree, const std::filesystem::path& temp, const Components& components,
                            std::string_view source_name) {
  auto target = join(temp, components);
  auto named = tar_components(source_name);
  std::string source_path;
  for (const auto& part : named.value_or(Components{})) source_path += part + "/";
  auto source = named && !named->empty() ? tree.resolve({}, source_path) : std::nullopt;
  if (!source || source->empty()) return std::unexpected(outside_message(target));
  if (!tree.is_file(*source)) return std::unexpected("link " + target.string() + ": " + os_error(std::errc::no_such_file_or_directory));
  TARNEL_TRY_VOID(make_folders(temp, components, components.size() - 1));
  clear_slot(target);
  std::error_code error;
  std::filesystem::create_hard_link(join(temp, *source), target, error);  // a link at the source is not followed
  if (error) return std::unexpected("link " + target.string() + ": " + config::error_text(error));
  tree.file_made(components);
  return {};
}

Result<void> make_symbolic_link(TarTree& tree, const std::filesystem::path& temp, const Components& components,
                                std::string_view link_target) {
  auto target = join(temp, components);
  TARNEL_TRY_VOID(make_folders(temp, components, components.size() - 1));
  if (!tree.add_link(components, link_target)) return std::unexpected(outside_message(target));
  clear_slot(target);
  std::error_code error;
  std::filesystem::create_symlink(std::filesystem::path(std::string(link_target)), target, error);
  if (error) return std::unexpected("link " + target.string() + ": " + config::error_text(error));
  return {};
}

Result<void> unpack_tar_entry(archive* a, archive_entry* entry, const std::filesystem::path& temp, TarTree& tree,
                              std::uint64_t& budget) {
  const char* raw = archive_entry_pathname(entry);
  auto components = tar_components(raw ? raw : "");
  if (!components) return {};
  if (components->empty()) return {};  // the top folder itself
  auto target = join(temp, *components);
  // A hard link comes with file type 0 (or a regular file's): its link name decides.
  if (const char* hardlink = archive_entry_hardlink(entry)) return make_hard_link(tree, temp, *components, hardlink);
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return make_folders(temp, *components, components->size());
    case AE_IFREG: {
      TARNEL_TRY(block, read_first_block(a));
      TARNEL_TRY_VOID(make_folders(temp, *components, components->size() - 1));
      TARNEL_TRY_VOID(write_entry_file(a, std::move(block), target, (archive_entry_perm(entry) & 0111) != 0, budget));
      tree.file_made(*components);
      return {};
    }
    case AE_IFLNK: {
      const char* link = archive_entry_symlink(entry);
      return make_symbolic_link(tree, temp, *components, link ? link : "");
    }
    default:
      return {};  // devices, fifos and sockets are never made
  }
}

Result<void> unpack_tar_gz(const std::filesystem::path& temp, std::string_view bytes, std::uint64_t budget) {
  ArchivePtr reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected("extract tar.gz: " + archive_message(reader.get()));
  TarTree tree;
  while (true) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return std::unexpected("extract tar.gz: " + archive_message(reader.get()));
    auto unpacked = unpack_tar_entry(reader.get(), entry, temp, tree, budget);
    if (!unpacked) return std::unexpected("extract tar.gz: " + unpacked.error());
  }
}

}  // namespace

Result<void> unpack_runtime_archive(const std::filesystem::path& temp, std::string_view bytes, bool is_zip,
                                    std::uint64_t max_unpacked_bytes) {
  std::error_code error;
  std::filesystem::remove_all(temp, error);
  error.clear();
  std::filesystem::create_directories(temp, error);
  if (error) return std::unexpected("create temp dir: " + platform::os_error_text(error.value()));
  return is_zip ? unpack_zip(temp, bytes, max_unpacked_bytes) : unpack_tar_gz(temp, bytes, max_unpacked_bytes);
}

}  // namespace tarnel::java
