#include "core/zip_names.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tarnel {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kDirectorySignature = 0x02014b50;

// Little-endian reads that answer 0 past the end.
std::uint64_t read_le(std::string_view bytes, std::size_t at, int width) {
  if (at > bytes.size() || bytes.size() - at < static_cast<std::size_t>(width)) return 0;
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
std::uint64_t u16(std::string_view b, std::size_t at) { return read_le(b, at, 2); }
std::uint64_t u32(std::string_view b, std::size_t at) { return read_le(b, at, 4); }
std::uint64_t u64(std::string_view b, std::size_t at) { return read_le(b, at, 8); }

struct Directory {
  std::size_t start = 0;  // where the central directory starts in `bytes`
  std::uint64_t count = 0;
};

// Finds the central directory from the end record (the last one within the final 64 KiB).
// Its position is taken from where it ends, so data in front of the archive does not matter.
bool find_directory(std::string_view bytes, Directory& out) {
  if (bytes.size() < 22) return false;
  std::size_t lowest = bytes.size() > 22 + 0xFFFF ? bytes.size() - 22 - 0xFFFF : 0;
  std::size_t end = std::string_view::npos;
  for (std::size_t at = bytes.size() - 22 + 1; at-- > lowest;) {
    if (u32(bytes, at) == kEndSignature) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return false;
  std::uint64_t count = u16(bytes, end + 10);
  std::uint64_t size = u32(bytes, end + 12);
  std::size_t directory_end = end;
  if (end >= 20 && u32(bytes, end - 20) == kZip64LocatorSignature) {
    std::uint64_t record = u64(bytes, end - 20 + 8);
    // The ZIP64 end record sits right before its locator.
    std::size_t at = end - 20;
    if (at >= 56 && u32(bytes, at - 56) == kZip64EndSignature) record = at - 56;
    if (record + 56 > bytes.size() || u32(bytes, record) != kZip64EndSignature) return false;
    count = u64(bytes, record + 32);
    size = u64(bytes, record + 40);
    directory_end = static_cast<std::size_t>(record);
  }
  if (size > directory_end) return false;
  out.start = directory_end - static_cast<std::size_t>(size);
  out.count = count;
  return true;
}

// The local header offset of a directory record, from its ZIP64 extra field when it is there.
std::uint64_t local_offset(std::string_view record, std::string_view extra) {
  std::uint64_t offset = u32(record, 42);
  if (offset != 0xFFFFFFFF) return offset;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    std::uint64_t id = u16(extra, at), length = u16(extra, at + 2);
    if (id == 1) {
      std::size_t field = at + 4;
      if (u32(record, 24) == 0xFFFFFFFF) field += 8;  // uncompressed size
      if (u32(record, 20) == 0xFFFFFFFF) field += 8;  // compressed size
      return u64(extra, field);
    }
    at += 4 + length;
  }
  return offset;
}

}  // namespace

std::vector<std::string> zip_raw_names(std::string_view bytes) {
  Directory directory;
  if (!find_directory(bytes, directory)) return {};
  std::vector<std::pair<std::uint64_t, std::string>> entries;
  std::size_t at = directory.start;
  for (std::uint64_t i = 0; i < directory.count; ++i) {
    if (at + 46 > bytes.size() || u32(bytes, at) != kDirectorySignature) return {};
    std::size_t name_length = u16(bytes, at + 28), extra_length = u16(bytes, at + 30), comment = u16(bytes, at + 32);
    if (at + 46 + name_length + extra_length > bytes.size()) return {};
    auto record = bytes.substr(at, 46);
    auto name = bytes.substr(at + 46, name_length);
    auto extra = bytes.substr(at + 46 + name_length, extra_length);
    entries.emplace_back(local_offset(record, extra), std::string(name));
    at += 46 + name_length + extra_length + comment;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (auto& [offset, name] : entries) names.push_back(std::move(name));
  return names;
}

bool name_has_inner_nul(std::string_view name, std::string_view raw) {
  auto nul = raw.find('\0');
  return nul != std::string_view::npos && raw.substr(0, nul) == name;
}

}  // namespace tarnel
