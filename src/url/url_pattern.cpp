#include "url/url_pattern.hpp"

#include "url/url_text.hpp"

namespace tarnel::url {
namespace {

// Whether `text` matches `pattern`, where each '*' stands for a run of at least `min_run`
// characters. Greedy, going back only to the last star: with the stars' runs free to grow, a
// later star can absorb whatever an earlier one would have taken, so earlier stars never need
// another try. Time O(pattern * text), whatever the number of stars.
bool wildcard_match(std::string_view pattern, std::string_view text, std::size_t min_run) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t p = 0, t = 0;
  std::size_t star_p = kNone, star_t = 0;  // the last star taken, and where its run ends so far
  while (t < text.size() || (p < pattern.size() && pattern[p] == '*')) {
    if (p < pattern.size() && pattern[p] == '*') {
      if (text.size() - t < min_run) return false;
      star_p = p++;
      t += min_run;
      star_t = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star_p != kNone && star_t < text.size()) {
      p = star_p + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  return p == pattern.size();
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !detail::is_alpha(s[0])) return false;
  for (char c : s) {
    if (!detail::is_alpha(c) && !detail::is_digit(c) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

// Only literal text and '*' are supported; named groups, regular expressions, optional
// parts and escapes are refused rather than misread.
bool plain_pattern_text(std::string_view s) {
  for (char c : s) {
    if (c == ':' || c == '(' || c == ')' || c == '{' || c == '}' || c == '?' || c == '+' ||
        c == '\\' || c == '#' || c == '@' || c == ' ' || static_cast<unsigned char>(c) < 0x20) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  UrlPattern result;
  result.text_ = std::string(pattern);
  std::size_t sep = pattern.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string protocol = detail::ascii_lower(pattern.substr(0, sep));
  if (!valid_scheme(protocol)) return std::nullopt;
  result.protocol_ = protocol;

  std::string_view rest = pattern.substr(sep + 3);
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view pathname = slash == std::string_view::npos ? "/" : rest.substr(slash);

  std::string_view hostname = authority;
  std::size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    hostname = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    if (port == "*") {
      result.port_rule_ = PortRule::Any;
    } else if (!port.empty()) {
      unsigned long value = 0;
      for (char c : port) {
        if (!detail::is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return std::nullopt;
      }
      auto fallback = default_port(protocol);
      if (fallback && *fallback == value) {
        result.port_rule_ = PortRule::DefaultOnly;
      } else {
        result.port_rule_ = PortRule::Exact;
        result.port_ = std::to_string(value);
      }
    }
  }
  if (hostname.empty() || !plain_pattern_text(hostname) || !plain_pattern_text(pathname)) {
    return std::nullopt;
  }
  result.hostname_ = detail::ascii_lower(hostname);
  result.pathname_ = std::string(pathname);
  return result;
}

bool UrlPattern::matches(const Url& url) const {
  if (url.scheme != protocol_ || !url.host) return false;
  // A hostname wildcard never stands for an empty run, so "*.example.com" needs a label
  // in front of the suffix.
  if (!wildcard_match(hostname_, *url.host, 1)) return false;
  switch (port_rule_) {
    case PortRule::DefaultOnly:
      if (url.port) return false;
      break;
    case PortRule::Exact:
      if (!url.port || std::to_string(*url.port) != port_) return false;
      break;
    case PortRule::Any:
      break;
  }
  return wildcard_match(pathname_, url.path, 0);
}

bool UrlPattern::matches(std::string_view input) const {
  auto url = parse(input);
  return url && matches(*url);
}

}  // namespace tarnel::url
