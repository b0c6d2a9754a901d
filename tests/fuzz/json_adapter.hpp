#pragma once
// The JSON reader as the fuzz targets use it: the value and, beside it, the record of the objects
// that repeated a key. Only this file follows the reader's bookkeeping.
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tarnel::fuzz {

inline Result<ParsedJson> parse_marking_duplicates(std::string_view text) {
  return parse_json_with_duplicates(text, JsonParseOptions{.max_depth = 127});
}

// Every name the record lists for an object here is a key of that object, at every depth.
inline bool duplicates_name_real_keys(const Json& value, const DuplicateKeys& duplicates) {
  if (value.is_object()) {
    for (const auto& name : duplicates.here())
      if (!value.contains(name)) return false;
    for (const auto& [key, member] : value.items())
      if (!duplicates_name_real_keys(member, duplicates.member(key))) return false;
  } else {
    if (!duplicates.here().empty()) return false;
    if (value.is_array())
      for (std::size_t i = 0; i < value.size(); ++i)
        if (!duplicates_name_real_keys(value[i], duplicates.element(i))) return false;
  }
  return true;
}

}  // namespace tarnel::fuzz
