#pragma once
// The JSON reader as the fuzz targets use it. The reader's bookkeeping of repeated keys is
// changing; only this file follows it.
#include "core/json.hpp"

namespace tarnel::fuzz {

inline std::expected<Json, std::string> parse_marking_duplicates(std::string_view text) {
  return parse_json(text, JsonParseOptions{.max_depth = 127, .mark_duplicates = true});
}

inline Json strip_duplicate_marks(Json value) { return without_duplicate_marks(std::move(value)); }

// Whether `value` still carries the reader's marks of repeated keys anywhere.
inline bool carries_duplicate_marks(const Json& value) {
  if (value.is_object()) {
    if (value.contains(duplicate_keys_marker)) return true;
    for (const auto& [key, member] : value.items())
      if (carries_duplicate_marks(member)) return true;
  } else if (value.is_array()) {
    for (const auto& member : value)
      if (carries_duplicate_marks(member)) return true;
  }
  return false;
}

}  // namespace tarnel::fuzz
