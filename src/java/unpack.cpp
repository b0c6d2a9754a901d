#include "java/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance/instance_paths.hpp"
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

std::string os_error(int error) { return platform::os_error_text(error); }

// Creates the folders of `components` below `root`, refusing to pass through a link.
Result<void> make_folders(const std::filesystem::path& root, const Components& components, size_t count) {
  std::filesystem::path current = root;
  for (size_t i = 0; i < count; ++i) {
    current /= components[i];
    struct stat st {};
    if (::lstat(current.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      if (S_ISLNK(st.st_mode)) return std::unexpected("create " + current.string() + ": refusing to follow a link");
      return std::unexpected("create " + current.string() + ": " + os_error(ENOTDIR));
    }
    if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST)
      return std::unexpected("create " + current.string() + ": " + os_error(errno));
  }
  return {};
}

std::string archive_message(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

// Replaces whatever non-folder is at `path` (a file or a link is removed, never followed).
void clear_slot(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
}

Result<void> write_entry_file(archive* a, const std::filesystem::path& target, mode_t archive_mode) {
  clear_slot(target);
  mode_t mode = (archive_mode & 0111) ? 0755 : 0644;
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected("write " + target.string() + ": " + os_error(errno));
  std::vector<char> buffer(64 * 1024);
  Result<void> result;
  while (result) {
    la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      result = std::unexpected("extract " + target.string() + ": " + archive_message(a));
      break;
    }
    if (int error = platform::write_all(fd, std::string_view(buffer.data(), static_cast<size_t>(n))); error != 0) {
      result = std::unexpected("extract " + target.string() + ": " + os_error(error));
      break;
    }
  }
  // The umask may have taken bits the archive's mode asks for; executables must stay runnable.
  if (result && ::fchmod(fd, mode) != 0) result = std::unexpected("extract " + target.string() + ": " + os_error(errno));
  if (::close(fd) != 0 && result) result = std::unexpected("extract " + target.string() + ": " + os_error(errno));
  return result;
}

Result<void> unpack_zip(const std::filesystem::path& temp, std::string_view bytes) {
  ArchivePtr reader(archive_read_new(), &archive_read_free);
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected("read zip: " + archive_message(reader.get()));
  for (bool first = true;; first = false) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN)
      return std::unexpected((first ? "read zip: " : "zip entry: ") + archive_message(reader.get()));
    if (archive_entry_is_encrypted(entry)) return std::unexpected(std::string("zip entry: encrypted entry"));
    const char* raw = archive_entry_pathname(entry);
    std::string_view name = raw ? raw : "";
    auto components = zip_components(name);
    if (!components) continue;
    auto target = join(temp, *components);
    bool folder = !name.empty() && is_separator(name.back());
    if (folder || archive_entry_filetype(entry) == AE_IFDIR) {
      TARNEL_TRY_VOID(make_folders(temp, *components, components->size()));
      continue;
    }
    if (components->empty() || archive_entry_filetype(entry) != AE_IFREG) continue;  // no links from a ZIP
    TARNEL_TRY_VOID(make_folders(temp, *components, components->size() - 1));
    auto written = write_entry_file(reader.get(), target, archive_entry_perm(entry));
    if (!written) return written;
  }
}

// A link target, relative to the link's folder, that stays inside the unpacked tree.
bool link_stays_inside(const Components& link_components, std::string_view target) {
  if (target.empty() || is_separator(target.front()) || is_drive_prefix(target)) return false;
  if (target.find('\0') != std::string_view::npos) return false;
  long depth = static_cast<long>(link_components.size()) - 1;  // folders above the link
  for (auto part : split(target)) {
    if (part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

Result<void> unpack_tar_entry(archive* a, archive_entry* entry, const std::filesystem::path& temp) {
  const char* raw = archive_entry_pathname(entry);
  auto components = tar_components(raw ? raw : "");
  if (!components) return {};
  if (components->empty()) return {};  // the top folder itself
  auto target = join(temp, *components);
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return make_folders(temp, *components, components->size());
    case AE_IFREG: {
      if (const char* hardlink = archive_entry_hardlink(entry)) {
        auto source = tar_components(hardlink);
        if (!source || source->empty()) return {};
        TARNEL_TRY_VOID(make_folders(temp, *components, components->size() - 1));
        TARNEL_TRY_VOID(make_folders(temp, *source, source->size() - 1));
        clear_slot(target);
        if (::linkat(AT_FDCWD, join(temp, *source).c_str(), AT_FDCWD, target.c_str(), 0) != 0)
          return std::unexpected("link " + target.string() + ": " + os_error(errno));
        return {};
      }
      TARNEL_TRY_VOID(make_folders(temp, *components, components->size() - 1));
      return write_entry_file(a, target, archive_entry_perm(entry));
    }
    case AE_IFLNK: {
      const char* link = archive_entry_symlink(entry);
      std::string_view link_target = link ? link : "";
      if (!link_stays_inside(*components, link_target))
        return std::unexpected("link " + target.string() + " points outside the runtime");
      TARNEL_TRY_VOID(make_folders(temp, *components, components->size() - 1));
      clear_slot(target);
      if (::symlink(std::string(link_target).c_str(), target.c_str()) != 0)
        return std::unexpected("link " + target.string() + ": " + os_error(errno));
      return {};
    }
    default:
      return {};  // devices, fifos and sockets are never made
  }
}

Result<void> unpack_tar_gz(const std::filesystem::path& temp, std::string_view bytes) {
  ArchivePtr reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected("extract tar.gz: " + archive_message(reader.get()));
  while (true) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return std::unexpected("extract tar.gz: " + archive_message(reader.get()));
    auto unpacked = unpack_tar_entry(reader.get(), entry, temp);
    if (!unpacked) return std::unexpected("extract tar.gz: " + unpacked.error());
  }
}

}  // namespace

Result<void> unpack_runtime_archive(const std::filesystem::path& temp, std::string_view bytes, bool is_zip) {
  std::error_code error;
  std::filesystem::remove_all(temp, error);
  error.clear();
  std::filesystem::create_directories(temp, error);
  if (error) return std::unexpected("create temp dir: " + platform::os_error_text(error.value()));
  return is_zip ? unpack_zip(temp, bytes) : unpack_tar_gz(temp, bytes);
}

}  // namespace tarnel::java
