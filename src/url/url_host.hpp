#pragma once

// Host parsing of the URL parser: domains (through IDNA), IPv4, IPv6 and opaque hosts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::url::detail {

// The serialised host, or absent when `input` is not a valid host. `opaque` is set for
// URLs of a non-special scheme.
std::optional<std::string> parse_host(std::string_view input, bool opaque);

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

// Domain to ASCII (UTS 46, non-transitional), then the forbidden-code-point check.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tarnel::url::detail
