#include "core/json.hpp"

#include <set>
#include <vector>

namespace tarnel {
namespace {

// A DOM builder that counts depth and remembers repeated keys per object.
class StrictSax : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  StrictSax(Json& root, JsonParseOptions options) : Base(root, false), options_(options) {}

  bool start_object(std::size_t n) {
    if (!enter()) return false;
    keys_.emplace_back();
    return Base::start_object(n);
  }
  bool end_object() {
    keys_.pop_back();
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t n) {
    if (!enter()) return false;
    return Base::start_array(n);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool key(std::string& k) {
    auto& frame = keys_.back();
    if (!frame.names.insert(k).second && options_.mark_duplicates) has_duplicates_ = true;
    return Base::key(k);
  }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) {
    (void)position;
    (void)last_token;
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }
  bool too_deep() const { return too_deep_; }
  bool has_duplicates() const { return has_duplicates_; }

 private:
  struct Frame {
    std::set<std::string> names;
  };
  bool enter() {
    if (++depth_ > options_.max_depth) {
      too_deep_ = true;
      error_ = "recursion limit exceeded";
      return false;
    }
    return true;
  }
  JsonParseOptions options_;
  int depth_ = 0;
  bool too_deep_ = false;
  std::string error_;
  std::vector<Frame> keys_;
  bool has_duplicates_ = false;
};

// Marks repeated keys by walking the parsed tree; the SAX pass only tells whether any exist.
void mark_duplicates_in(Json& value, std::string_view text);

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

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text, JsonParseOptions options) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return std::unexpected("expected value at line 1 column 1");
  }
  Json root;
  StrictSax sax(root, options);
  bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    if (sax.too_deep()) {
      return std::unexpected("recursion limit exceeded at " + position_of_excess_depth(text, options.max_depth));
    }
    std::string message = sax.error().empty() ? "invalid JSON" : sax.error();
    return std::unexpected(message);
  }
  if (options.mark_duplicates && sax.has_duplicates()) mark_duplicates_in(root, text);
  return root;
}

namespace {

// A second, tiny scanner that finds repeated keys per object and records them on the tree.
// It relies on the text having parsed already, so it only has to follow structure.
class DuplicateScanner {
 public:
  explicit DuplicateScanner(std::string_view text) : text_(text) {}
  void scan(Json& value) {
    skip_ws();
    value_at(value);
  }

 private:
  void skip_ws() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
  }
  std::string read_string() {
    // Reuse the real parser for escapes: find the closing quote first.
    std::size_t start = pos_;
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      if (text_[pos_] == '\\') ++pos_;
      ++pos_;
    }
    ++pos_;
    return Json::parse(text_.substr(start, pos_ - start)).get<std::string>();
  }
  void skip_scalar() {
    if (text_[pos_] == '"') {
      read_string();
      return;
    }
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ']' &&
           text_[pos_] != ' ' && text_[pos_] != '\n' && text_[pos_] != '\r' && text_[pos_] != '\t')
      ++pos_;
  }
  void value_at(Json& value) {
    skip_ws();
    char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      std::set<std::string> seen;
      std::vector<std::string> duplicates;
      skip_ws();
      if (text_[pos_] == '}') {
        ++pos_;
        return;
      }
      while (true) {
        skip_ws();
        std::string key = read_string();
        skip_ws();
        ++pos_;  // ':'
        if (!seen.insert(key).second) duplicates.push_back(key);
        Json scratch;
        Json* child = value.is_object() && value.contains(key) ? &value[key] : &scratch;
        value_at(*child);
        skip_ws();
        if (text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        ++pos_;  // '}'
        break;
      }
      if (!duplicates.empty()) value[duplicate_keys_marker] = duplicates;
    } else if (c == '[') {
      ++pos_;
      skip_ws();
      if (text_[pos_] == ']') {
        ++pos_;
        return;
      }
      std::size_t index = 0;
      while (true) {
        Json scratch;
        Json* child = value.is_array() && index < value.size() ? &value[index] : &scratch;
        value_at(*child);
        ++index;
        skip_ws();
        if (text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        ++pos_;
        break;
      }
    } else {
      skip_scalar();
    }
  }
  std::string_view text_;
  std::size_t pos_ = 0;
};

void mark_duplicates_in(Json& value, std::string_view text) {
  DuplicateScanner(text).scan(value);
}

}  // namespace

Json without_duplicate_marks(Json value) {
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* node = pending.back();
    pending.pop_back();
    if (node->is_object()) node->erase(duplicate_keys_marker);
    if (node->is_structured()) {
      for (auto& child : *node) pending.push_back(&child);
    }
  }
  return value;
}

std::expected<std::string, std::string> dump_document(const Json& value) {
  try {
    std::string out;
    out.reserve(128);
    out = value.dump(2, ' ', false, Json::error_handler_t::strict);
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string dump_compact(const Json& value) {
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
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace tarnel
