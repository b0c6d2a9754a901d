#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/command.hpp"

namespace tarnel::java {

// Empties `temp` and unpacks the archive held in `bytes` into it (ZIP when `is_zip`, else
// gzip-compressed tar). Entry paths are rewritten: a leading root or drive is dropped from tar
// entries, unsafe ZIP names and tar paths with ".." are skipped. No entry is written through a
// link, links are made only inside `temp`, executable bits are kept, owners and other mode
// bits never applied.
// ZIP messages: "create temp dir: {}", "read zip: {}", "zip entry: {}", "create {}: {}",
// "write {}: {}", "extract {}: {}"; every tar.gz failure: "extract tar.gz: {}".
// The files written hold at most `max_unpacked_bytes` in all: the entry that would pass it
// fails with "extract {path}: archive too large" (a small archive can unpack to any size).
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t(2) << 30;
Result<void> unpack_runtime_archive(const std::filesystem::path& temp, std::string_view bytes, bool is_zip,
                                    std::uint64_t max_unpacked_bytes = kMaxUnpackedBytes);

}  // namespace tarnel::java
