/*
 * Turns host text into IPv4 or IPv6 bytes and classifies the result as loopback or private.
 * parse_ipv4 splits the text on dots and reads each part with ipv4_number; parse_ipv6 collects the
 * groups before and after a "::" into head and tail and then places them. is_private_address
 * removes brackets and trailing dots and lower-cases the host. It then parses the host as IPv6
 * when it contains a colon, otherwise as IPv4, and looks the bytes up in a static range table
 * where the longest matching prefix decides. NAT64 and 6to4 addresses are judged by the IPv4
 * address they carry.
 */
#include "net/address.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace tarnel::http {
namespace {

// One part of a lenient IPv4 address: "0x.." hexadecimal, "0.." octal, else decimal.
std::optional<std::uint64_t> ipv4_number(std::string_view part, bool strict) {
  // An empty part fails, so "1..2" and "1.2.3." are rejected.
  if (part.empty()) return std::nullopt;
  unsigned base = 10;
  if (!strict && part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (!strict && part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  // A strict part keeps base 10 and its leading zeros, so "010" reads as ten, and it may have at
  // most three digits.
  if (strict && part.size() > 3) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    // Any character that is not a hex digit maps to 99 so the base check below rejects it; hex
    // letters fail in bases 10 and 8, and '8' fails in octal.
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                                : 99;
    if (digit >= static_cast<int>(base)) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
    // Checking after every digit keeps the value within 32 bits, so the next multiply cannot
    // overflow; "4294967296" fails.
    if (value > 0xffffffffu) return std::nullopt;
  }
  return value;
}

// Compares the first `bits` bits, the most significant bit of each byte first; zero bits match any
// address.
bool starts_with_prefix(const std::uint8_t* address, const std::uint8_t* prefix, unsigned bits) {
  for (unsigned i = 0; i < bits; ++i) {
    unsigned byte = i / 8, mask = 0x80u >> (i % 8);
    if ((address[byte] & mask) != (prefix[byte] & mask)) return false;
  }
  return true;
}

// A range of the special-purpose registries; `global` marks a globally reachable block inside
// a wider one that is not. The most specific range that holds an address decides.
template <std::size_t N>
struct Range {
  std::array<std::uint8_t, N> prefix;
  unsigned bits;
  bool global;
};

template <std::size_t N>
std::optional<bool> most_specific_is_global(const std::array<std::uint8_t, N>& address,
                                            const std::vector<Range<N>>& ranges) {
  const Range<N>* best = nullptr;
  for (const auto& range : ranges) {
    if (starts_with_prefix(address.data(), range.prefix.data(), range.bits) && (!best || range.bits > best->bits))
      best = &range;
  }
  // No range holds the address, so it is treated as globally reachable.
  if (!best) return std::nullopt;
  return best->global;
}

bool is_private_ipv4(const Ipv4& a) {
  static const std::vector<Range<4>> ranges = {
      {{0, 0, 0, 0}, 8, false},       {{10, 0, 0, 0}, 8, false},      {{100, 64, 0, 0}, 10, false},
      {{127, 0, 0, 0}, 8, false},     {{169, 254, 0, 0}, 16, false},  {{172, 16, 0, 0}, 12, false},
      {{192, 0, 0, 0}, 24, false},    {{192, 0, 0, 9}, 32, true},     {{192, 0, 0, 10}, 32, true},
      {{192, 0, 2, 0}, 24, false},    {{192, 88, 99, 0}, 24, false},  {{192, 168, 0, 0}, 16, false},
      {{198, 18, 0, 0}, 15, false},   {{198, 51, 100, 0}, 24, false}, {{203, 0, 113, 0}, 24, false},
      {{224, 0, 0, 0}, 4, false},     {{240, 0, 0, 0}, 4, false},
  };
  auto global = most_specific_is_global(a, ranges);
  return global && !*global;
}

// Fills the leading groups in network byte order and leaves the rest zero; v6({0x64, 0xff9b}) is
// 64:ff9b::. Callers pass at most eight groups.
Ipv6 v6(std::initializer_list<std::uint16_t> groups) {
  Ipv6 out{};
  std::size_t i = 0;
  for (auto g : groups) {
    out[i++] = static_cast<std::uint8_t>(g >> 8);
    out[i++] = static_cast<std::uint8_t>(g & 0xff);
  }
  return out;
}

Ipv4 ipv4_at(const Ipv6& a, std::size_t offset) { return {a[offset], a[offset + 1], a[offset + 2], a[offset + 3]}; }

bool is_private_ipv6(const Ipv6& a) {
  // NAT64 (well-known prefix) and 6to4 addresses reach the IPv4 address they carry.
  static const Ipv6 nat64 = v6({0x64, 0xff9b});
  static const Ipv6 six_to_four = v6({0x2002});
  // These two prefixes are checked before the table, so the embedded IPv4 address alone decides.
  // For NAT64 it sits in the last four bytes.
  if (starts_with_prefix(a.data(), nat64.data(), 96)) return is_private_ipv4(ipv4_at(a, 12));
  if (starts_with_prefix(a.data(), six_to_four.data(), 16)) return is_private_ipv4(ipv4_at(a, 2));
  static const std::vector<Range<16>> ranges = {
      {v6({}), 96, false},                          // ::, ::1 and IPv4-compatible
      {v6({0, 0, 0, 0, 0, 0xffff}), 96, false},     // IPv4-mapped
      {v6({0, 0, 0, 0, 0xffff}), 96, false},        // IPv4-translated
      {v6({0x64, 0xff9b, 1}), 48, false},           // local-use IPv4/IPv6 translation
      {v6({0x100}), 64, false},                     // discard-only
      {v6({0x100, 0, 0, 1}), 64, false},            // dummy prefix
      {v6({0x2001}), 23, false},                    // IETF protocol assignments
      {v6({0x2001, 1, 0, 0, 0, 0, 0, 1}), 128, true},
      {v6({0x2001, 1, 0, 0, 0, 0, 0, 2}), 128, true},
      {v6({0x2001, 1, 0, 0, 0, 0, 0, 3}), 128, true},
      {v6({0x2001, 3}), 32, true},
      {v6({0x2001, 4, 0x112}), 48, true},
      {v6({0x2001, 0x20}), 28, true},
      {v6({0x2001, 0x30}), 28, true},
      {v6({0x2001, 0xdb8}), 32, false},             // documentation
      {v6({0x3fff}), 20, false},                    // documentation
      {v6({0x5f00}), 16, false},                    // segment routing
      {v6({0xfc00}), 7, false},                     // unique local
      {v6({0xfe80}), 10, false},                    // link-local
      {v6({0xfec0}), 10, false},                    // site-local (deprecated)
      {v6({0xff00}), 8, false},                     // multicast
  };
  // As for IPv4: an address no entry holds is public, and inside 2001::/23 the longer global
  // entries take precedence.
  auto global = most_specific_is_global(a, ranges);
  return global && !*global;
}

std::string_view without_brackets(std::string_view host) {
  // Strips the brackets only when both are present; "[::1" is kept whole and then fails to parse.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

std::optional<Ipv4> parse_ipv4(std::string_view text, bool strict) {
  std::vector<std::uint64_t> numbers;
  while (true) {
    auto dot = text.find('.');
    auto number = ipv4_number(text.substr(0, dot), strict);
    // A fifth part is rejected before it is stored, so more than four parts never succeed.
    if (!number || numbers.size() == 4) return std::nullopt;
    numbers.push_back(*number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (strict && numbers.size() != 4) return std::nullopt;
  // Every part but the last must fit one byte; the last fills the remaining 4 - leading bytes.
  std::size_t leading = numbers.size() - 1;
  for (std::size_t i = 0; i < leading; ++i)
    if (numbers[i] > 255) return std::nullopt;
  std::uint64_t last = numbers.back();
  // For "127.1", leading is 1 and 1 < 2^24, which gives bytes 127.0.0.1. For "2130706433", leading
  // is 0 and the value is below 2^32, which also gives 127.0.0.1.
  if (last >= (std::uint64_t{1} << (8 * (4 - leading)))) return std::nullopt;
  Ipv4 out{};
  for (std::size_t i = 0; i < leading; ++i) out[i] = static_cast<std::uint8_t>(numbers[i]);
  // Writes the last number from byte 3 down to byte `leading`. The break at index 0 stops the
  // unsigned index from wrapping when leading is 0.
  for (std::size_t i = 3; i >= leading; --i) {
    out[i] = static_cast<std::uint8_t>(last & 0xff);
    last >>= 8;
    if (i == 0) break;
  }
  return out;
}

std::optional<Ipv6> parse_ipv6(std::string_view text) {
  // Everything from '%' on is the zone, which is dropped before parsing.
  text = text.substr(0, text.find('%'));
  std::vector<std::uint16_t> head, tail;
  bool compressed = false;
  auto* groups = &head;
  // A leading "::" means every group that follows belongs to the tail.
  if (text.starts_with("::")) {
    compressed = true;
    groups = &tail;
    text.remove_prefix(2);
  }
  while (!text.empty()) {
    auto colon = text.find(':');
    std::string_view group = text.substr(0, colon);
    if (group.find('.') != std::string_view::npos) {  // a dotted IPv4 tail
      if (colon != std::string_view::npos) return std::nullopt;
      auto v4 = parse_ipv4(group, true);
      if (!v4) return std::nullopt;
      groups->push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      groups->push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
      break;
    }
    // Each group has one to four hex digits, so a single leading colon (":1::") gives an empty
    // group and fails.
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : group) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                     ? c - '0'
                                                     : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    groups->push_back(static_cast<std::uint16_t>(value));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
    // A colon right after a separator forms "::"; a second one is rejected. "1::" is accepted,
    // because the loop ends on the now empty text.
    if (text.starts_with(':')) {
      if (compressed) return std::nullopt;
      compressed = true;
      groups = &tail;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return std::nullopt;  // a trailing single colon
    }
  }
  std::size_t count = head.size() + tail.size();
  // The "::" stands for at least one zero group, so at most seven explicit groups may remain;
  // without it there must be exactly eight.
  if (compressed ? count > 7 : count != 8) return std::nullopt;
  Ipv6 out{};
  auto put = [&out](std::size_t index, std::uint16_t value) {
    out[2 * index] = static_cast<std::uint8_t>(value >> 8);
    out[2 * index + 1] = static_cast<std::uint8_t>(value & 0xff);
  };
  for (std::size_t i = 0; i < head.size(); ++i) put(i, head[i]);
  // The tail is aligned to the end: "fe80::1" puts fe80 in group 0 and 1 in group 7.
  for (std::size_t i = 0; i < tail.size(); ++i) put(8 - tail.size() + i, tail[i]);
  return out;
}

bool is_loopback_address(std::string_view host) {
  host = without_brackets(host);
  // Only the exact name counts here; unlike is_private_address, subdomains of localhost do not.
  if (ascii_lower(host) == "localhost") return true;
  // The lenient parse makes "0x7f.1" and "2130706433" loopback as well.
  if (auto v4 = parse_ipv4(host)) return (*v4)[0] == 127;
  if (auto a = parse_ipv6(host)) {
    static const Ipv6 loopback = v6({0, 0, 0, 0, 0, 0, 0, 1});
    static const Ipv6 mapped = v6({0, 0, 0, 0, 0, 0xffff});
    // Besides ::1, an IPv4-mapped address (::ffff:0:0/96) whose IPv4 first byte is 127 counts.
    return *a == loopback || (starts_with_prefix(a->data(), mapped.data(), 96) && (*a)[12] == 127);
  }
  return false;
}

bool is_private_address(std::string_view host) {
  host = without_brackets(host);
  while (host.ends_with('.')) host.remove_suffix(1);
  std::string name = ascii_lower(host);
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  // A colon selects IPv6; everything else goes through the lenient IPv4 parse. A name that is
  // neither returns false, because nothing is resolved here.
  if (name.find(':') != std::string::npos) {
    auto a = parse_ipv6(name);
    return a && is_private_ipv6(*a);
  }
  auto v4 = parse_ipv4(name);
  return v4 && is_private_ipv4(*v4);
}

std::string private_redirect_refusal(std::string_view target) {
  return "redirect to a private address refused: " + echoed(target);
}

}  // namespace tarnel::http
