/*
 * Text helpers for the URL parser: ASCII lowercasing, the percent-encode sets with their encoding
 * and decoding, and the repair of ill-formed UTF-8 that the parser applies to its input before
 * anything else.
 */
#include "shell/url/url_text.hpp"

namespace tarnel::url::detail {

// Only 'A' to 'Z' change; bytes of 0x80 and above pass unchanged, so UTF-8 text stays intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Every set includes C0 controls, DEL and all bytes above 0x7E, so non-ASCII bytes are always
// encoded. The sets then nest: Query, then Path adding ? ` { }, then Userinfo, then the widest set
// adding $ % & + ,. Fragment and SpecialQuery branch off with their own additions.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::C0Control) return false;
  if (set == EncodeSet::Fragment) {
    return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  }
  bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::Query) return query;
  if (set == EncodeSet::SpecialQuery) return query || c == '\'';
  bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::Path) return path;
  bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                  (c >= '[' && c <= '^') || c == '|';
  if (set == EncodeSet::Userinfo) return userinfo;
  // Any set value past Userinfo gets this widest set.
  return userinfo || (c >= '$' && c <= '&') || c == '+' || c == ',';
}

void percent_encode_byte(std::string& out, char c, EncodeSet set) {
  auto b = static_cast<unsigned char>(c);
  if (!in_encode_set(b, set)) {
    out += c;
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  // Uppercase hex digits: byte 0xE9 becomes "%E9" and a space "%20".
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
    // Only a '%' followed by two hex digits decodes: "%41" gives "A", while "%4G" or a trailing
    // "%4" is copied literally. The bound i + 2 < size keeps both digits in range.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is ill-formed.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are excluded as leads because they could only encode two-byte overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // E0 needs a second byte from A0, refusing overlong three-byte forms; ED stops at 9F, refusing
    // the surrogates U+D800 to U+DFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    // F0 needs a second byte from 90, refusing overlong forms; F4 stops at 8F, capping at
    // U+10FFFF. F5 to FF fall to the else.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Too few bytes left, e.g. "\xE2\x82" at the end, counts as ill-formed.
  if (i + need >= s.size()) return 0;
  for (std::size_t k = 1; k <= need; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    // Only the second byte has the narrowed range; later continuation bytes take 80 to BF.
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
  }
  return need + 1;
}

// How many bytes of an ill-formed sequence one U+FFFD replaces (the maximal subpart).
std::size_t ill_formed_length(std::string_view s, std::size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte or an invalid lead byte is replaced alone.
    return 1;
  }
  // Counts the lead plus each continuation byte that would still be valid, stopping at the first
  // that is not or at the end: "\xE2\x82" at the end gives 2 (one U+FFFD), while "\xE2\x41" gives
  // 1 and the 'A' is kept.
  std::size_t len = 1;
  for (std::size_t k = 1; k <= need && i + k < s.size(); ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) break;
    ++len;
  }
  return len;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = utf8_sequence_length(s, i);
    if (len > 0) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // EF BF BD is the UTF-8 encoding of U+FFFD.
      out += "\xEF\xBF\xBD";
      i += ill_formed_length(s, i);
    }
  }
  return out;
}

}  // namespace tarnel::url::detail
