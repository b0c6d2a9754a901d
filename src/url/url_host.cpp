/*
 * Turns the host part of a URL into its serialised form through parse_host. A bracketed input goes
 * to the IPv6 parser and serialiser, and an opaque host is only checked and percent-encoded. Any
 * other input is percent-decoded, made valid UTF-8, converted to ASCII one label at a time, and
 * reparsed as IPv4 when its last label looks numeric. Each stage returns an empty optional on
 * failure and parse_host passes that straight up, so one bad label or number fails the whole host.
 * The helpers keep no state between calls.
 */
#include "url/url_host.hpp"

#include <idn2.h>

#include <cstdlib>
#include <vector>

#include "url/url_text.hpp"

namespace tarnel::url::detail {
namespace {

// The bytes no host may contain, opaque or not; '%' is not among them, so percent-escapes stay
// valid in opaque hosts.
bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains also refuse every C0 control byte, '%' and DEL. This check runs after percent-decoding,
// so an escape that decodes to one of these bytes is refused too.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Splits on every '.' and keeps the empty pieces, so the result always has at least one element:
// "a..b." gives "a", "", "b", "", and "" gives one empty piece, which keeps callers' back() valid.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// The value of one IPv4 part, with its radix prefix ("0x" hex, leading "0" octal). Values
// past 2^32 are clamped: they are out of range wherever they occur.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (radix != 16 && c >= '0' && c < '0' + radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Clamping keeps value * radix from overflowing 64 bits on long digit runs. A clamped value is
    // above every limit parse_ipv4 accepts, so it still fails there.
    if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
  }
  return value;
}

// Decides whether a domain must go through IPv4 parsing. One trailing empty label is ignored, then
// the last label counts when it is all decimal digits or parses as a radix-prefixed number:
// "a.0x1f" and "1." count, "example.com" does not.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    // An all-digit label counts even when too large, as in "999999999999", so such a host fails in
    // parse_ipv4 instead of passing as a domain.
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // Only one trailing empty part is dropped, so "127.0.0.1." is accepted while "1..2" fails on its
  // empty middle part.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills the bytes the others leave: with n parts it must be below 256^(5-n), which
  // is 2^32 for one part and 256 for four.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
         "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // The C0Control set escapes control bytes, DEL and every non-ASCII byte, and leaves other
  // printable ASCII as it is.
  return percent_encode(input, EncodeSet::C0Control);
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The label separators that UTS 46 maps to '.': full stop, ideographic, full-width and
// half-width ideographic full stops.
std::vector<std::string> split_labels(std::string_view domain) {
  static constexpr std::string_view kDots[] = {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"};
  // Starts with one empty label, so an input with no separator gives one label and a leading
  // separator gives an empty first label. Separators are matched as whole byte sequences; any
  // other byte is appended to the current label.
  std::vector<std::string> labels(1);
  for (std::size_t i = 0; i < domain.size();) {
    if (domain[i] == '.') {
      labels.emplace_back();
      ++i;
      continue;
    }
    bool dot = false;
    for (auto d : kDots) {
      if (domain.substr(i).starts_with(d)) {
        labels.emplace_back();
        i += d.size();
        dot = true;
        break;
      }
    }
    if (!dot) labels.back() += domain[i++];
  }
  return labels;
}

std::optional<std::string> label_to_ascii(const std::string& label) {
  std::string lower = ascii_lower(label);
  // An ASCII label that does not start with "xn--" is only lower-cased and skips libidn2 and the
  // forbidden-byte check, which domain_to_ascii runs afterwards.
  if (is_ascii(label) && !lower.starts_with("xn--")) return lower;
  for (char c : label) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  char* out = nullptr;
  // libidn2 allocates the output, which is copied and then released with idn2_free; any return
  // code other than IDN2_OK fails the label.
  int rc = idn2_to_ascii_8z(label.c_str(), &out, IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) return std::nullopt;
  std::string result(out);
  idn2_free(out);
  return ascii_lower(result);
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // ASCII labels only need lower-casing; the rest go through libidn2 one label at a time,
  // so that its hyphen and length rules (which the URL standard does not apply) cannot
  // reject a plain ASCII label beside them.
  std::string result;
  bool first = true;
  for (const auto& label : split_labels(domain)) {
    if (!first) result += '.';
    first = false;
    // An empty label still gets its separating dot, so "a..b" stays "a..b" and a trailing dot is
    // kept.
    if (label.empty()) continue;
    auto ascii = label_to_ascii(label);
    if (!ascii) return std::nullopt;
    result += *ascii;
  }
  if (result.empty()) return std::nullopt;
  // Catches forbidden bytes in labels that took the ASCII shortcut, such as '<' or a control byte
  // produced by percent-decoding.
  for (char c : result) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  // compress is the piece index where "::" stood, or -1; at() returns -1 past the end of the
  // input.
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" fails.
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // A piece takes at most four hex digits; a fifth is left under p and then fails as an
    // unexpected character.
    while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // A '.' after digits means an embedded IPv4 address. The digits are read again as decimal,
      // and it must start within the first seven pieces so that it fits in two of them.
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        // Each of the four numbers is decimal, has no leading zero ("01" fails) and is at most
        // 255.
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces after the "::" to the end. In "1::2" the pieces read are 1 and 2, with
  // compress 1 and piece_index 2; one swap moves the 2 to index 7, giving 1:0:0:0:0:0:0:2.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    // At the start of the run, "::" is written at the front, or else one ':' after the previous
    // piece's separator. For example, 2001, db8, five zeros and 1 becomes "2001:db8::1".
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    unsigned v = address[i];
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return std::string("[").append(serialize_ipv6(*address)).append("]");
  }
  if (opaque) return parse_opaque_host(input);
  std::string domain = replace_invalid_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace tarnel::url::detail
