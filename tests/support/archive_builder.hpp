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
  enum class Type { File, Directory, Symlink, Hardlink } type = Type::File;
  unsigned mode = 0644;
  std::string link_target;  // of a symbolic or hard link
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
      case ArchiveItem::Type::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.link_target.c_str());
        archive_entry_set_size(entry, 0);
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

// Byte edits of a built ZIP for entries no writer makes. `visit` gets the offset of the local
// header (30-byte head) and of the central directory record (46-byte head) of every entry named
// exactly `name`, with the offset of that head's name field.
template <class Visit>
void for_each_zip_header(std::string& zip, const std::string& name, Visit visit) {
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(zip[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  for (auto at = zip.find(name); at != std::string::npos; at = zip.find(name, at + 1)) {
    if (at >= 30 && zip.compare(at - 30, 4, "PK\x03\x04") == 0 && u16(at - 30 + 26) == name.size())
      visit(at - 30, true);
    else if (at >= 46 && zip.compare(at - 46, 4, "PK\x01\x02") == 0 && u16(at - 46 + 28) == name.size())
      visit(at - 46, false);
  }
}

// The entry `from` renamed to `to`, a name of the same length that may hold any byte (a NUL).
inline std::string zip_rename(std::string zip, const std::string& from, const std::string& to) {
  if (from.size() != to.size()) throw std::runtime_error("zip_rename needs names of one length");
  for_each_zip_header(zip, from, [&](std::size_t head, bool local) { zip.replace(head + (local ? 30 : 46), to.size(), to); });
  return zip;
}

// The entry `name` with a CRC-32 that its data does not have.
inline std::string zip_break_crc(std::string zip, const std::string& name) {
  for_each_zip_header(zip, name, [&](std::size_t head, bool local) { zip[head + (local ? 14 : 16)] ^= 0x5a; });
  return zip;
}

// The entry `name` marked with another compression method (its data unchanged).
inline std::string zip_set_method(std::string zip, const std::string& name, unsigned method) {
  for_each_zip_header(zip, name, [&](std::size_t head, bool local) {
    zip[head + (local ? 8 : 10)] = static_cast<char>(method & 0xFF);
    zip[head + (local ? 9 : 11)] = static_cast<char>(method >> 8);
  });
  return zip;
}
inline std::string build_tar_gz(const std::vector<ArchiveItem>& items) { return build_archive(items, false); }

}  // namespace tarnel::test
