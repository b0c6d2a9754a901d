#pragma once

// URL patterns in the constructor-string form ("https://*.example.com/*"), for the shapes the HTTP
// scope uses: exact protocol; hostname exact, "*" or "*.suffix"; port exact, "*" or none (default
// port only); pathname with "*" wildcards. Parts the pattern leaves out (username, password,
// search, hash) match anything.

#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace tarnel::url {

class UrlPattern {
 public:
  static std::optional<UrlPattern> compile(std::string_view pattern);

  bool matches(const Url& url) const;
  // Parses `input` first; an unparsable URL matches nothing.
  bool matches(std::string_view input) const;

  const std::string& text() const { return text_; }

 private:
  enum class PortRule { DefaultOnly, Any, Exact };

  std::string text_;
  std::string protocol_;
  std::string hostname_;  // "*" = any; "*.x" handled through wildcard matching
  PortRule port_rule_ = PortRule::DefaultOnly;
  std::string port_;
  std::string pathname_;  // segments with '*' wildcards
};

}  // namespace tarnel::url
