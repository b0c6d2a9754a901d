#include "net/proxy.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/text.hpp"
#include "net/address.hpp"
#include "url/url.hpp"

namespace tarnel::http {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// No mask, or a mask of 0, is the address alone; a mask longer than the address matches nothing.
template <std::size_t N>
bool network_holds(const std::array<std::uint8_t, N>& address, const std::array<std::uint8_t, N>& network,
                   std::optional<unsigned> mask) {
  unsigned bits = mask.value_or(0);
  if (bits > 8 * N) return false;
  if (bits == 0) bits = 8 * N;
  for (unsigned i = 0; i < bits; ++i) {
    unsigned byte = i / 8, mask = 0x80u >> (i % 8);
    if ((address[byte] & mask) != (network[byte] & mask)) return false;
  }
  return true;
}

bool name_matches(std::string_view name, std::string_view item) {
  if (item.ends_with('.')) item.remove_suffix(1);
  if (item.starts_with('.')) item.remove_prefix(1);
  if (item.empty()) return false;
  std::string lower_name = ascii_lower(name), lower_item = ascii_lower(item);
  if (lower_item.size() == lower_name.size()) return lower_item == lower_name;
  return lower_item.size() < lower_name.size() && lower_name.ends_with(lower_item) &&
         lower_name[lower_name.size() - lower_item.size() - 1] == '.';
}

bool address_matches(std::string_view host, std::string_view item) {
  std::optional<unsigned> bits;
  if (auto slash = item.find('/'); slash != std::string_view::npos) {
    bits = static_cast<unsigned>(std::atoi(std::string(item.substr(slash + 1)).c_str()));
    item = item.substr(0, slash);
  }
  if (auto a = parse_ipv4(host, true)) {
    auto network = parse_ipv4(item, true);
    return network && network_holds(*a, *network, bits);
  }
  auto a = parse_ipv6(host);
  auto network = parse_ipv6(item);
  return a && network && network_holds(*a, *network, bits);
}

bool excluded(std::string_view host, std::string_view no_proxy) {
  if (host.empty() || no_proxy.empty()) return false;
  if (no_proxy == "*") return true;
  bool address = false;
  if (host.front() == '[') {
    host = host.substr(1, host.find(']') - 1);
    address = true;
  } else if (parse_ipv4(host, true) || host.find(':') != std::string_view::npos) {
    address = true;
  } else if (host.ends_with('.')) {
    host.remove_suffix(1);
  }
  while (!no_proxy.empty()) {
    while (!no_proxy.empty() && (is_blank(no_proxy.front()) || no_proxy.front() == ',')) no_proxy.remove_prefix(1);
    std::size_t length = 0;
    while (length < no_proxy.size() && !is_blank(no_proxy[length]) && no_proxy[length] != ',') ++length;
    if (length == 0) break;
    std::string_view item = no_proxy.substr(0, length);
    no_proxy.remove_prefix(length);
    if (address ? address_matches(host, item) : name_matches(host, item)) return true;
  }
  return false;
}

constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};

// The port written in the URL's authority, if any. The URL parser leaves out a scheme's default
// port, so the authority is read once as http's and once as https's: a port it keeps in
// either was written.
std::optional<std::uint16_t> written_port(const url::Url& as_http, const url::Url& as_https) {
  if (as_https.port) return as_https.port;
  return as_http.port;
}

std::optional<Proxy> parse_proxy(std::string_view written) {
  auto separator = written.find("://");
  std::string scheme = separator == std::string_view::npos ? "http" : ascii_lower(written.substr(0, separator));
  if (std::ranges::find(kSchemes, scheme) == std::end(kSchemes)) return std::nullopt;
  std::string_view rest = separator == std::string_view::npos ? written : written.substr(separator + 3);
  // The host is read as a special URL's (IDNA, the IPv4 forms), whatever the proxy's scheme.
  auto as_http = url::parse("http://" + std::string(rest));
  auto as_https = url::parse("https://" + std::string(rest));
  if (!as_http || !as_https || !as_http->host || as_http->host->empty()) return std::nullopt;
  // Anything after host[:port] but one "/" means the authority ended early: a raw "/", "?",
  // "#" or a backslash in the credentials makes what stands before it the host, and what looked
  // like a password its port and path.
  if (as_http->path != "/" || as_http->query || as_http->fragment) return std::nullopt;
  Proxy proxy;
  proxy.scheme = scheme;
  proxy.host = *as_http->host;
  proxy.port = written_port(*as_http, *as_https).value_or(scheme == "https" ? 443 : 1080);
  proxy.username = url::percent_decode(as_http->username);
  proxy.password = url::percent_decode(as_http->password);
  return proxy;
}

// What of a setting could show its credentials: the setting itself, its user information as
// written, as the URL parser writes it and decoded, and the password in each of these forms.
// A password of one or two characters is left alone: taking it out would garble the text.
std::vector<std::string> secrets_of(std::string_view written, const std::optional<Proxy>& proxy) {
  std::vector<std::string> secrets;
  auto add = [&](std::string_view secret, std::size_t shortest) {
    if (secret.size() >= shortest) secrets.emplace_back(secret);
  };
  auto start = written.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  auto at = written.rfind('@');
  if (at == std::string_view::npos || at < start) return secrets;
  add(written, 1);
  std::string_view userinfo = written.substr(start, at - start);
  if (auto colon = userinfo.find(':'); colon != std::string_view::npos) {
    add(userinfo, 1);
    add(userinfo.substr(colon + 1), 3);
  }
  if (proxy) {
    if (!proxy->password.empty()) add(proxy->username + ":" + proxy->password, 2);
    add(proxy->password, 3);
    if (auto reparsed = url::parse("http://" + std::string(written.substr(start)))) {
      if (!reparsed->password.empty()) add(reparsed->username + ":" + reparsed->password, 2);
      add(reparsed->password, 3);
    }
  }
  std::ranges::sort(secrets, [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return secrets;
}

}  // namespace

ProxySettings ProxySettings::from(const std::function<std::optional<std::string>(const char*)>& variable) {
  // curl takes a variable that is set but empty for one that is not set.
  auto read = [&](const char* name) -> std::optional<std::string> {
    auto value = variable(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
  };
  ProxySettings settings;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (auto value = read(name)) {
      settings.https_proxy = *value;
      settings.variable = name;
      break;
    }
  }
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (auto value = read(name)) {
      settings.no_proxy = *value;
      break;
    }
  }
  return settings;
}

std::string Proxy::url() const { return scheme + "://" + name(); }

std::string Proxy::name() const { return host + ":" + std::to_string(port); }

PlayerProxy::PlayerProxy(const ProxySettings& settings)
    : no_proxy_(settings.no_proxy) {
  if (settings.https_proxy.empty()) return;
  proxy_ = parse_proxy(settings.https_proxy);
  if (!proxy_) unusable_ = "proxy setting " + settings.variable + " is not a usable proxy URL";
  secrets_ = secrets_of(settings.https_proxy, proxy_);
}

Result<std::optional<Proxy>> PlayerProxy::for_host(std::string_view host) const {
  if (!unusable_.empty()) return std::unexpected(unusable_);
  if (!proxy_ || excluded(host, no_proxy_)) return std::nullopt;
  return proxy_;
}

std::string PlayerProxy::without_credentials(std::string text) const {
  for (const auto& secret : secrets_) {
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace tarnel::http
