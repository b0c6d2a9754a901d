#pragma once

// Which URLs the page's fetch bridge may reach.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "url/url_pattern.hpp"

namespace tarnel::shell::plugins {

// Allowed and denied URL patterns: a URL passes when an allowed pattern matches and no denied one.
struct FetchScope {
  std::vector<url::UrlPattern> allow;
  std::vector<url::UrlPattern> deny;

  // Plain http passes only for a loopback host ("localhost", 127.0.0.0/8, [::1]), whatever the
  // patterns say; every other scheme than http and https never passes.
  bool permits(const url::Url& target) const;
  // Compiles pattern texts; fails with "invalid url pattern: {}".
  static Result<FetchScope> compile(const std::vector<std::string>& allow, const std::vector<std::string>& deny = {});
};

}  // namespace tarnel::shell::plugins
