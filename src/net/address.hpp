#pragma once
// Host texts as addresses: the IPv4 and IPv6 forms a URL or a resolver accepts, and which of
// them lie on this machine or outside the public internet.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::http {

using Ipv4 = std::array<std::uint8_t, 4>;
using Ipv6 = std::array<std::uint8_t, 16>;

// An IPv4 address in any form the system's resolver (inet_aton) and URL parsers take: one to
// four parts, each decimal, hexadecimal ("0x7f") or octal ("0177"), the last filling the
// remaining bytes ("127.1", "2130706433"). `strict` takes only four decimal parts.
std::optional<Ipv4> parse_ipv4(std::string_view text, bool strict = false);

// An IPv6 address as RFC 4291 writes it (hexadecimal groups, one "::", a dotted IPv4 tail),
// without brackets; a zone ("%eth0") is ignored.
std::optional<Ipv6> parse_ipv6(std::string_view text);

// "localhost", a 127/8 address or ::1 (brackets allowed), in any of the forms above.
bool is_loopback_address(std::string_view host);

// A host (a name or an address, IPv6 with or without brackets) on this machine or outside the
// public internet: "localhost" and "*.localhost", and every address the special-purpose
// registries do not call globally reachable (loopback, private and shared networks, link-local,
// documentation, benchmarking, reserved, multicast and broadcast ranges), IPv4-mapped,
// -compatible and -translated IPv6 in whatever form they are written, and the IPv4 address
// inside a NAT64 or 6to4 one. A redirect from a public host to one of these is a request the
// page or a remote server could not make itself, so redirects there are refused unless they
// start on such a host.
bool is_private_address(std::string_view host);

// The message of such a refused redirect, the target cut as every echo is.
std::string private_redirect_refusal(std::string_view target);

}  // namespace tarnel::http
