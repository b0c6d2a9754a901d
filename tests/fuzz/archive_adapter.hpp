#pragma once
// The two archive unpackers as the fuzz targets call them. Their handling of links and odd
// entries is changing; only this file follows it.
#include "instance/fetch.hpp"
#include "java/unpack.hpp"

namespace tarnel::fuzz {

inline Result<void> unpack_natives(const std::filesystem::path& jar, const std::filesystem::path& natives) {
  return instance::extract_natives(jar, natives);
}

inline Result<void> unpack_runtime(const std::filesystem::path& temp, std::string_view bytes, bool is_zip) {
  return java::unpack_runtime_archive(temp, bytes, is_zip);
}

}  // namespace tarnel::fuzz
