/*
 * Parses, orders and prints Semantic Versioning strings. parse_semantic_version peels the text
 * from the right: build metadata after the first "+", then pre-release after the first "-" of what
 * remains, then exactly three dot-separated core numbers. compare_precedence orders parsed
 * versions by core numbers and then pre-release identifiers, using the helpers above it. to_string
 * rebuilds the text from the parsed parts.
 */
#include "core/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace tarnel {
namespace {

bool is_numeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  // A lone "0" passes, but "01" is refused; from_chars also refuses a value above the uint64
  // maximum, so an overlong number parses as no version.
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always yields at least one part: "" gives {""} and "a..b" or "a." give an empty part, which
// parse_identifiers then refuses.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Dot-separated identifiers, none empty; pre-release numbers may not have leading zeros.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  std::vector<std::string> out;
  for (auto part : split(s, '.')) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return std::nullopt;
    if (numeric_without_leading_zero && is_numeric(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
  }
  return out;
}

// Numeric identifiers compare by length before digits, so "9" < "10" with no conversion and no
// overflow. This holds only because pre-release numbers carry no leading zeros.
int compare_identifier(const std::string& a, const std::string& b) {
  bool an = is_numeric(a), bn = is_numeric(b);
  if (an && bn) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (an != bn) return an ? -1 : 1;  // numeric identifiers come first
  int c = a.compare(b);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  // Build is cut off first, so a "-" inside build metadata is never taken as the pre-release
  // start; "1.0.0-rc.1+b-2" gives pre-release {rc, 1} and build {b-2}.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // Only the first "-" splits, so "1.0.0-alpha-1" has the single pre-release identifier "alpha-1".
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]), minor = parse_number(core[1]), patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;  // a release ranks above its pre-releases
  }
  // With equal leading identifiers, the shorter list ranks lower: 1.0.0-alpha < 1.0.0-alpha.1.
  auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // The first part gets the lead sign and later parts a dot; an empty list appends nothing.
  auto join = [&out](char lead, const std::vector<std::string>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? lead : '.') + parts[i];
  };
  join('-', pre_release);
  join('+', build);
  return out;
}

}  // namespace tarnel
