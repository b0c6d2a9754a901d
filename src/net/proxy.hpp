#pragma once
// The proxy the player configured, read the way libcurl reads it, and the choice for one host.
// Transfers set libcurl's proxy themselves from this choice (and no exclusion list of
// libcurl's), so the launcher knows which requests go directly: only for those does the
// address a transfer connected to say where the request went.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::http {

struct ProxySettings {
  std::string https_proxy;  // empty: none
  std::string no_proxy;     // hosts that go directly

  // https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY (the first that is set; set but empty means
  // none), and no_proxy or NO_PROXY, from `variable` (the environment).
  static ProxySettings from(const std::function<std::optional<std::string>(const char*)>& variable);

  // The proxy for an https request to `host` (a name or an address, IPv6 with or without
  // brackets), or empty for a direct one: no_proxy as libcurl reads it ("*" for every host;
  // items separated by commas or blanks; a name matches itself and its subdomains, a leading
  // and a trailing dot ignored; an address matches an address or a "/bits" network).
  std::string proxy_for(std::string_view host) const;
};

}  // namespace tarnel::http
