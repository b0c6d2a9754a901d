#pragma once

// Byte-level helpers of the URL parser: character classes, percent-encode sets, UTF-8 repair.

#include <string>
#include <string_view>

#include "core/text.hpp"

namespace tarnel::url::detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component };

inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

using tarnel::ascii_lower;
bool in_encode_set(unsigned char c, EncodeSet set);
// Appends `c`, percent-encoded when it belongs to `set` (every non-ASCII byte does).
void percent_encode_byte(std::string& out, char c, EncodeSet set);
std::string percent_encode(std::string_view s, EncodeSet set);
// Decodes every "%XX"; a '%' not followed by two hex digits stays.
std::string percent_decode(std::string_view s);
// Replaces each ill-formed UTF-8 sequence by U+FFFD, as a UTF-8 decoder does.
std::string replace_invalid_utf8(std::string_view s);

}  // namespace tarnel::url::detail
