#pragma once
// The proxy the player configured, read the way curl reads it, checked once, and the choice for
// one host. Transfers set libcurl's proxy themselves from this choice (and no exclusion list of
// libcurl's), so the launcher knows which requests go directly: only for those does the
// address a transfer connected to say where the request went. The setting's user name and
// password go to libcurl apart from the proxy's URL and appear in no message.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tarnel::http {

struct ProxySettings {
  std::string https_proxy;  // as written, credentials included (never shown); empty: none
  std::string no_proxy;     // hosts that go directly
  std::string variable = "https_proxy";  // where https_proxy was read, to name it in messages

  // As curl reads the environment `variable` gives: https_proxy, HTTPS_PROXY, all_proxy,
  // ALL_PROXY, the first that is set and not empty; no_proxy, or NO_PROXY when that is unset
  // or empty.
  static ProxySettings from(const std::function<std::optional<std::string>(const char*)>& variable);
};

// A usable proxy setting.
struct Proxy {
  std::string scheme;  // http, https, socks4, socks4a, socks5 or socks5h
  std::string host;    // as the URL parser serialises it: ASCII, IPv6 in brackets
  std::uint16_t port = 0;
  std::string username, password;  // percent-decoded; empty user name: none

  std::string url() const;   // scheme://host:port, what libcurl is given
  std::string name() const;  // host:port, how messages name the proxy
  bool tunnels_with_connect() const { return scheme == "http" || scheme == "https"; }
};

// The player's proxy as every transfer uses it.
class PlayerProxy {
 public:
  // Checks the setting with the URL parser: scheme http, https, socks4, socks4a, socks5 or
  // socks5h (none written: http, as curl takes it), a host, a port up to 65535 (none written:
  // 443 for https, 1080 for the others, as curl).
  explicit PlayerProxy(const ProxySettings& settings);

  // The proxy for an https request to `host` (a name in its ASCII form, or an address, IPv6
  // with or without brackets), or none for a direct one; a setting that is no usable proxy URL
  // fails every request: "proxy setting https_proxy is not a usable proxy URL". no_proxy as
  // curl reads it ("*" for every host; items separated by commas or blanks; a name matches
  // itself and its subdomains, a leading and a trailing dot ignored; an address matches an
  // address or a "/bits" network, an item with more bits than the address has matches nothing).
  Result<std::optional<Proxy>> for_host(std::string_view host) const;

  // `text` with every written form of the setting's credentials taken out.
  std::string without_credentials(std::string text) const;

 private:
  std::optional<Proxy> proxy_;
  std::string unusable_;  // the failure of a setting that is no usable proxy URL
  std::string no_proxy_;
  std::vector<std::string> secrets_;  // longest first
};

}  // namespace tarnel::http
