#pragma once
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnel {

using Json = nlohmann::json;

struct JsonParseOptions {
  // Deepest nesting of arrays and objects that is accepted; one more level is an error.
  int max_depth = 127;
  // When true, an object that had a key more than once keeps the last value and records the
  // repeated keys under `duplicate_keys_marker`, so record readers can refuse them.
  bool mark_duplicates = false;
};

// Key under which repeated keys of an object are recorded (an array of names). It starts with
// a NUL character, which no document of the launcher or the page uses in a key.
inline const std::string duplicate_keys_marker{"\0dup", 4};

// `value` with every `duplicate_keys_marker` entry removed, at every depth: what a value
// argument stores or passes on must not carry the parser's bookkeeping.
Json without_duplicate_marks(Json value);

// Parses exactly one JSON document, white space around it allowed. A byte-order mark, an empty
// text and trailing text are errors. The error names line and column.
std::expected<Json, std::string> parse_json(std::string_view text, JsonParseOptions options = {});

// Pretty JSON with two-space indentation, keys in byte order, no final newline.
std::expected<std::string, std::string> dump_document(const Json& value);

// Compact JSON, invalid UTF-8 replaced; used for answers, events and stored maps.
std::string dump_compact(const Json& value);

// How the JSON reader names a value in its type errors: `integer `5``, `string "x"`, `map`.
std::string describe_json_value(const Json& value);

}  // namespace tarnel
