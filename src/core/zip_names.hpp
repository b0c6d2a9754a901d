#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The raw names of a ZIP archive's entries, read from its central directory (ZIP64 included),
// in the order of their local headers: the order in which libarchive's seekable ZIP reader
// gives the entries. Unlike the reader's names, which end at a NUL byte, these keep every byte,
// so a name with a NUL inside can be told apart. Empty when the directory cannot be read.
std::vector<std::string> zip_raw_names(std::string_view archive);

// Whether the reader's `name` of an entry stands for a raw name with a NUL inside: `raw` is
// the name at the same position in zip_raw_names, empty when unknown.
bool name_has_inner_nul(std::string_view name, std::string_view raw);

}  // namespace tarnel
