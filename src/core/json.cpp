/*
 * Strict JSON reading on top of nlohmann's SAX interface. parse_into rejects a byte-order mark and
 * NUL bytes and rewrites lone surrogate escapes. It then builds the DOM through StrictSax, which
 * caps nesting and records repeated keys under the JSON pointer of the object that holds them;
 * DuplicateKeys later walks those pointers alongside the value. leading_members recovers the
 * top-level scalar members of a broken document. dump_document writes a strict indented form, and
 * dump_compact writes a compact form that replaces bad text rather than failing.
 */
#include "core/json.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "core/text.hpp"

namespace tarnel {
namespace {

// A DOM builder that counts depth and records, by JSON pointer, the objects that repeat a key.
class StrictSax : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  // The base is built with exceptions off, so a syntax error arrives through parse_error and stops
  // the read by returning false.
  StrictSax(Json& root, JsonParseOptions options, DuplicateKeys::ByObject* duplicates)
      : Base(root, false), options_(options), duplicates_(duplicates) {}

  // Each value first advances the enclosing array's index; containers do the same in start_object
  // and start_array.
  bool null() { return value_begins() && Base::null(); }
  bool boolean(bool v) { return value_begins() && Base::boolean(v); }
  bool number_integer(number_integer_t v) { return value_begins() && Base::number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return value_begins() && Base::number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return value_begins() && Base::number_float(v, s); }
  bool string(string_t& v) { return value_begins() && Base::string(v); }
  bool binary(binary_t& v) { return value_begins() && Base::binary(v); }

  bool start_object(std::size_t n) {
    if (!value_begins() || !enter()) return false;
    frames_.push_back(Frame{.is_object = true});
    return Base::start_object(n);
  }
  bool end_object() {
    // Pops the frame pushed by the matching start and undoes enter()'s depth count.
    frames_.pop_back();
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t n) {
    if (!value_begins() || !enter()) return false;
    frames_.push_back(Frame{.is_object = false});
    return Base::start_array(n);
  }
  bool end_array() {
    frames_.pop_back();
    --depth_;
    return Base::end_array();
  }
  bool key(std::string& k) {
    auto& frame = frames_.back();
    frame.key = k;
    // The set insert fails only on a repeat within this object, and it is recorded only when the
    // caller asked for a map.
    if (!frame.names.insert(k).second && duplicates_) record_duplicate(k);
    return Base::key(k);
  }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) {
    (void)position;
    (void)last_token;
    // The reader's message ends with the text it last read, which may be the whole input.
    error_ = ex.what();
    constexpr std::string_view last_read = "last read: '";
    // Everything up to and including the marker stays as the reader wrote it; only the echoed tail
    // is passed through echoed().
    if (auto at = error_.find(last_read); at != std::string::npos) {
      at += last_read.size();
      error_ = error_.substr(0, at) + echoed(std::string_view(error_).substr(at));
    }
    return false;
  }

  const std::string& error() const { return error_; }
  bool too_deep() const { return too_deep_; }

 private:
  struct Frame {
    bool is_object;
    std::set<std::string> names;  // keys seen so far (objects)
    std::string key;              // the member being read (objects)
    std::size_t next_index = 0;   // the element about to be read (arrays)
  };
  // Every value that starts inside an array takes the next index.
  bool value_begins() {
    // The index is raised before the element is read, so during that element next_index - 1 is its
    // own index. In [5, {…}], the object is read with next_index 2, which is index 1.
    if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().next_index;
    return true;
  }
  bool enter() {
    // Depth counts open containers: with max_depth 127, the 128th nested opening bracket fails.
    if (++depth_ > options_.max_depth) {
      too_deep_ = true;
      error_ = "recursion limit exceeded";
      return false;
    }
    return true;
  }
  // The pointer of the innermost object: the member or element each enclosing level is in.
  void record_duplicate(const std::string& name) {
    Json::json_pointer pointer;
    // The last frame is the object holding the repeat, so it is left out; each outer level adds
    // its current key or element index. For {"x":[{"k":1,"k":2}]}, "k" is listed under "/x/0".
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& frame = frames_[i];
      pointer /= frame.is_object ? frame.key : std::to_string(frame.next_index - 1);
    }
    auto& names = (*duplicates_)[pointer.to_string()];
    // A key that appears three times is listed once.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  JsonParseOptions options_;
  DuplicateKeys::ByObject* duplicates_;
  int depth_ = 0;
  bool too_deep_ = false;
  std::string error_;
  std::vector<Frame> frames_;
};

// "line L column C" of the bracket that opens one level more than `max_depth`.
std::string position_of_excess_depth(std::string_view text, int max_depth) {
  int depth = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > max_depth) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// "line L, column C" of the byte at `offset`.
std::string line_and_column_at(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (char c : text.substr(0, offset)) {
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the `\uXXXX` escape at `at`; -1 when there is none.
int escaped_unit(std::string_view text, std::size_t at) {
  // An escape needs six bytes: a backslash, 'u' and four hex digits in either case.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with each escaped surrogate that is not half of a pair replaced by `\ufffd` (of the
// same length, so positions in errors stay); nothing when there is none.
std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  std::optional<std::string> mended;
  std::size_t at = text.find('\\');
  while (at != std::string_view::npos) {
    int unit = escaped_unit(text, at);
    // Short escapes skip two bytes, so the character after the backslash, itself possibly a
    // backslash, is never taken as the start of an escape.
    std::size_t next = at + 2;  // \\, \" and the other short escapes
    if (unit >= 0) {
      next = at + 6;
      // A high surrogate followed by an escaped low one is a valid pair, and both escapes are
      // passed over.
      if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, next))) {
        next += 6;
      } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
        // The copy is made on the first replacement only. The replacement has the same length, so
        // offsets found in `text` stay valid in `mended`.
        if (!mended) mended.emplace(text);
        mended->replace(at, 6, "\\ufffd");
      }
    }
    // Stops the search when the last escape reached the end of the text.
    at = next < text.size() ? text.find('\\', next) : std::string_view::npos;
  }
  return mended;
}

// Collects the scalar members of the outermost object until the text ends or goes wrong.
class LeadingMembersSax {
 public:
  explicit LeadingMembersSax(Json& members) : members_(members) {}
  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return scalar(Json(v)); }
  bool string(std::string& v) { return scalar(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    if (depth_ == 1) key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool open(bool object) {
    // An array at the top level ends the read: only an object's members are gathered.
    if (depth_ == 0 && !object) return false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool scalar(Json value) {
    // A bare scalar as the whole document yields no members.
    if (depth_ == 0) return false;
    // Scalars one level down are stored under the last key; values inside nested containers are
    // skipped. A repeated key keeps its later value.
    if (depth_ == 1) members_[key_] = std::move(value);
    return true;
  }
  Json& members_;
  int depth_ = 0;
  std::string key_;
};

}  // namespace

namespace {

Result<Json> parse_into(std::string_view text, JsonParseOptions options,
                        DuplicateKeys::ByObject* duplicates) {
  // A UTF-8 byte-order mark is refused with the message the reader gives when no value begins at
  // the start.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return std::unexpected("expected value at line 1 column 1");
  }
  // The reader takes a NUL byte for the end of the input, so `{}` followed by a NUL and more
  // would read as `{}`. JSON text holds no raw NUL anywhere, in a string or out of one.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected("parse error at " + line_and_column_at(text, nul) + ": a NUL byte is not JSON");
  std::optional<std::string> mended = mend_lone_surrogates(text);
  // `text` now views the mended copy, which lives until this function returns.
  if (mended) text = *mended;
  Json root;
  StrictSax sax(root, options, duplicates);
  // The final `true` makes text after the value an error.
  bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    // The position is worked out again from the text, pointing at the bracket that went one level
    // too deep.
    if (sax.too_deep()) {
      return std::unexpected("recursion limit exceeded at " + position_of_excess_depth(text, options.max_depth));
    }
    std::string message = sax.error().empty() ? "invalid JSON" : sax.error();
    return std::unexpected(message);
  }
  return root;
}

}  // namespace

Result<Json> parse_json(std::string_view text, JsonParseOptions options) {
  return parse_into(text, options, nullptr);
}

Result<ParsedJson> parse_json_with_duplicates(std::string_view text, JsonParseOptions options) {
  // The map is shared with the returned DuplicateKeys, so it outlives this call.
  auto duplicates = std::make_shared<DuplicateKeys::ByObject>();
  auto value = parse_into(text, options, duplicates.get());
  if (!value) return std::unexpected(std::move(value.error()));
  // An empty map is dropped, so a document without repeats carries no map, and here() returns the
  // shared empty list.
  if (duplicates->empty()) return ParsedJson{std::move(*value), DuplicateKeys()};
  return ParsedJson{std::move(*value), DuplicateKeys(std::move(duplicates))};
}

Json leading_members(std::string_view text) {
  Json members = Json::object();
  std::optional<std::string> mended = mend_lone_surrogates(text);
  if (mended) text = *mended;
  LeadingMembersSax sax(members);
  // The parse result is ignored on purpose: members read before an error are kept, so
  // `{"a":1,"b":` gives {"a":1}.
  Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  return members;
}

const std::vector<std::string>& DuplicateKeys::here() const {
  // A static empty list, so that a reference can be returned when nothing was recorded.
  static const std::vector<std::string> none;
  if (!by_object_) return none;
  auto it = by_object_->find(at_);
  return it == by_object_->end() ? none : it->second;
}

DuplicateKeys DuplicateKeys::member(std::string_view key) const {
  std::string token;
  for (char c : key) {
    // JSON pointer escaping: the key "a/b~" becomes the token "a~1b~0".
    if (c == '~') token += "~0";
    else if (c == '/') token += "~1";
    else token += c;
  }
  return below(std::move(token));
}

DuplicateKeys DuplicateKeys::element(std::size_t index) const { return below(std::to_string(index)); }

DuplicateKeys DuplicateKeys::below(std::string token) const {
  DuplicateKeys out;
  // Without a map, every descendant also reports no repeats.
  if (!by_object_) return out;
  out.by_object_ = by_object_;
  out.at_ = at_ + "/" + token;
  return out;
}

Result<std::string> dump_document(const Json& value) {
  try {
    std::string out;
    out.reserve(128);
    // The strict handler throws on invalid UTF-8, and the catch turns that into the error message.
    out = value.dump(2, ' ', false, Json::error_handler_t::strict);
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string dump_compact(const Json& value) {
  // The replace handler substitutes U+FFFD for invalid UTF-8, so this dump does not fail on bad
  // text.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // The string passes through echoed() and is then quoted as a compact JSON string.
      return "string " + dump_compact(Json(echoed(value.get_ref<const std::string&>())));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace tarnel
