#pragma once
// Builds zip and tar.gz archives in memory with libarchive, entry names taken as given (so a
// test can plant "../x", "/abs" or links).
#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tarnel::test {

struct ArchiveItem {
  std::string name;
  std::string data;
  enum class Type { File, Directory, Symlink } type = Type::File;
  unsigned mode = 0644;
  std::string link_target;
};

inline std::string build_archive(const std::vector<ArchiveItem>& items, bool zip) {
  archive* writer = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(writer);
  } else {
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
  }
  std::vector<char> buffer(16 * 1024 * 1024 + 64 * 1024 * items.size());
  size_t used = 0;
  if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("archive open");
  for (const auto& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    switch (item.type) {
      case ArchiveItem::Type::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
        break;
      case ArchiveItem::Type::Directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveItem::Type::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.link_target.c_str());
        break;
    }
    archive_entry_set_perm(entry, item.mode);
    archive_entry_set_uid(entry, 4242);
    archive_entry_set_gid(entry, 4242);
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (archive_write_header(writer, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer));
    if (item.type == ArchiveItem::Type::File && !item.data.empty())
      archive_write_data(writer, item.data.data(), item.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

inline std::string build_zip(const std::vector<ArchiveItem>& items) { return build_archive(items, true); }
inline std::string build_tar_gz(const std::vector<ArchiveItem>& items) { return build_archive(items, false); }

}  // namespace tarnel::test
