#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tarnel {

using Json = nlohmann::json;

struct JsonParseOptions {
  // Deepest nesting of arrays and objects that is accepted; one more level is an error.
  int max_depth = 127;
};

// The objects of one parsed document that had a key more than once, recorded beside the value
// (never inside it), so the value stays exactly as sent and record readers can still refuse a
// repeated field. A default record has none. Cheap to copy: the record is shared.
class DuplicateKeys {
 public:
  DuplicateKeys() = default;
  // The names the object here had more than once, in the order they were repeated.
  const std::vector<std::string>& here() const;
  // The record of the member `key` / the element `index` of the value here.
  DuplicateKeys member(std::string_view key) const;
  DuplicateKeys element(std::size_t index) const;

  // Used by the parser: `pointer` is the JSON pointer of the object that repeated `name`.
  using ByObject = std::map<std::string, std::vector<std::string>, std::less<>>;
  explicit DuplicateKeys(std::shared_ptr<const ByObject> by_object) : by_object_(std::move(by_object)) {}

 private:
  DuplicateKeys below(std::string token) const;
  std::shared_ptr<const ByObject> by_object_;
  std::string at_;  // JSON pointer of the value here
};

struct ParsedJson {
  Json value;
  DuplicateKeys duplicates;
};

// Parses exactly one JSON document, white space around it allowed. A byte-order mark, an empty
// text and trailing text are errors. The error names line and column. A repeated key keeps its
// last value. An escaped UTF-16 surrogate without its other half (what JavaScript writes for half
// an emoji) reads as U+FFFD, as invalid text does elsewhere.
Result<Json> parse_json(std::string_view text, JsonParseOptions options = {});

// The same, with the repeated keys of every object recorded beside the value.
Result<ParsedJson> parse_json_with_duplicates(std::string_view text,
                                              JsonParseOptions options = {});

// The scalar members (strings, numbers, booleans, null) of the object the text starts with, as
// far as the text can be read: for a document refused as a whole, what it says before the fault
// (or besides deep nesting). Empty when the text does not start an object.
Json leading_members(std::string_view text);

// Pretty JSON with two-space indentation, keys in byte order, no final newline.
Result<std::string> dump_document(const Json& value);

// Compact JSON, invalid UTF-8 replaced; used for answers, events and stored maps.
std::string dump_compact(const Json& value);

// How the JSON reader names a value in its type errors: `integer `5``, `string "x"`, `map`.
std::string describe_json_value(const Json& value);

}  // namespace tarnel
