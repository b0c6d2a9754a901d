#include "net/proxy.hpp"

#include <cstdlib>

#include "core/text.hpp"
#include "net/address.hpp"

namespace tarnel::http {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

template <std::size_t N>
bool network_holds(const std::array<std::uint8_t, N>& address, const std::array<std::uint8_t, N>& network,
                   unsigned bits) {
  if (bits == 0 || bits > 8 * N) bits = 8 * N;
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
  unsigned bits = 0;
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

}  // namespace

ProxySettings ProxySettings::from(const std::function<std::optional<std::string>(const char*)>& variable) {
  ProxySettings settings;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (auto value = variable(name)) {
      settings.https_proxy = *value;
      break;
    }
  }
  if (auto value = variable("no_proxy")) {
    settings.no_proxy = *value;
  } else if (auto upper = variable("NO_PROXY")) {
    settings.no_proxy = *upper;
  }
  return settings;
}

std::string ProxySettings::proxy_for(std::string_view host) const {
  if (https_proxy.empty() || excluded(host, no_proxy)) return {};
  return https_proxy;
}

}  // namespace tarnel::http
