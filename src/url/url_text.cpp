/*
 * Percent-encoding and decoding for the URL parser, built on encode sets that mostly extend one
 * another, with UTF-8 repair passed to to_valid_utf8.
 */
#include "url/url_text.hpp"

#include "core/utf8.hpp"

namespace tarnel::url::detail {

bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::C0Control) return false;
  if (set == EncodeSet::Fragment) {
    return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  }
  // Query adds five characters to the C0 control set, Path adds four more and Userinfo adds
  // further ones, and Component extends Userinfo; Fragment and SpecialQuery branch off on their
  // own. For example, '@' passes in Path but is encoded in Userinfo.
  bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::Query) return query;
  if (set == EncodeSet::SpecialQuery) return query || c == '\'';
  bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::Path) return path;
  bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                  (c >= '[' && c <= '^') || c == '|';
  if (set == EncodeSet::Userinfo) return userinfo;
  return userinfo || (c >= '$' && c <= '&') || c == '+' || c == ',';
}

void percent_encode_byte(std::string& out, char c, EncodeSet set) {
  auto b = static_cast<unsigned char>(c);
  if (!in_encode_set(b, set)) {
    out += c;
    return;
  }
  // Upper-case hex digits: byte 0xC3 becomes "%C3".
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

std::string percent_encode(std::string_view s, EncodeSet set) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) percent_encode_byte(out, c, set);
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Two more bytes must follow, so a trailing "%4" or "%zz" is copied as it is; decoded bytes
    // may form invalid UTF-8.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string replace_invalid_utf8(std::string_view s) { return to_valid_utf8(s); }

}  // namespace tarnel::url::detail
