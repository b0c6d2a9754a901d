/*
 * Checks the address classifiers used to refuse redirects. Every written form of a loopback,
 * private or otherwise reserved address must count as private: short, whole-number, hex and octal
 * IPv4; mapped and embedded IPv4 inside IPv6; brackets; zone suffixes; and localhost with a
 * trailing dot or any case. Public addresses, names that only contain such text, and unparsable
 * input must not. Loopback is tested as a narrower class. The IPv4 and IPv6 parsers are checked
 * directly for the forms they accept and refuse.
 */
#include "net/address.hpp"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

// Every written form of an address outside the public internet is private by its name, so a
// redirect there is refused before anything connects.
TEST(Address, PrivateHostsInEveryWrittenForm) {
  for (auto host : {"localhost", "LOCALHOST.", "a.localhost", "127.0.0.1", "127.1", "2130706433", "0x7f.1",
                    "0177.0.0.1", "0.0.0.0", "10.1.2.3", "100.64.0.1", "169.254.169.254", "172.16.0.1",
                    "172.31.255.255", "192.168.1.1", "192.0.0.1", "192.0.2.1", "198.18.0.1", "198.51.100.7",
                    "203.0.113.9", "224.0.0.1", "239.255.255.250", "240.0.0.1", "255.255.255.255", "::", "::1",
                    "[::1]", "[::ffff:7f00:1]", "::ffff:127.0.0.1", "::ffff:a00:1", "::FFFF:10.0.0.1",
                    "::ffff:8.8.8.8", "::7f00:1", "::127.0.0.1", "::ffff:0:7f00:1", "0:0:0:0:0:ffff:7f00:1",
                    "[0000:0000:0000:0000:0000:0000:0000:0001]", "64:ff9b::7f00:1", "64:ff9b::a00:1",
                    "64:ff9b:1::1", "2002:7f00:1::1", "2002:c0a8:101::", "100::1", "2001:db8::1", "2001::1",
                    "2001:2::1", "3fff::1", "fc00::1", "fd12:3456::1", "fe80::1", "fe80::1%eth0", "fec0::1",
                    "ff02::1"})
    EXPECT_TRUE(http::is_private_address(host)) << host;
  for (auto host : {"libraries.minecraft.net", "localhost.example", "8.8.8.8", "1.1.1.1", "192.0.0.9",
                    "172.32.0.1", "100.128.0.1", "198.20.0.1", "223.255.255.255", "2606:4700::1111",
                    "[2a00:1450:4001::200e]", "64:ff9b::808:808", "2002:808:808::1", "2001:4860:4860::8888",
                    "2001:20::1", "127.0.0.1.example", "0x7f.example", "::ffff:zz", "1.2.3.4.5", ""})
    EXPECT_FALSE(http::is_private_address(host)) << host;
}

// Loopback takes in any 127.x address, localhost, and ::1 with its bracketed and mapped forms. It
// leaves out :: and names that merely contain localhost.
TEST(Address, LoopbackAddresses) {
  for (auto host : {"localhost", "127.0.0.1", "127.8.9.10", "[::1]", "::1", "::ffff:127.0.0.1", "0x7f000001"})
    EXPECT_TRUE(http::is_loopback_address(host)) << host;
  for (auto host : {"10.0.0.1", "::", "example.com", "a.localhost.example", "128.0.0.1"})
    EXPECT_FALSE(http::is_loopback_address(host)) << host;
}

TEST(Address, ParsesTheForms) {
  EXPECT_EQ(http::parse_ipv4("1.2.3.4", true), (http::Ipv4{1, 2, 3, 4}));
  EXPECT_FALSE(http::parse_ipv4("127.1", true));
  EXPECT_EQ(http::parse_ipv4("127.1"), (http::Ipv4{127, 0, 0, 1}));
  EXPECT_EQ(http::parse_ipv4("0xc0.0250.1"), (http::Ipv4{192, 168, 0, 1}));
  // 08 fails because a leading zero makes the part octal. Values too large for their part or for
  // the whole address fail too.
  for (auto bad : {"256.1.1.1", "1.2.3.4.5", "1..2", "4294967296", "08.1.1.1", "1.2.3.0x100"})
    EXPECT_FALSE(http::parse_ipv4(bad)) << bad;
  EXPECT_EQ(http::parse_ipv6("::ffff:1.2.3.4"), (http::Ipv6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4}));
  // Refused: :::, more than one ::, nine groups, a group over four hex digits, seven groups with
  // no ::, a trailing colon, and an embedded IPv4 of three parts.
  for (auto bad : {":::", "1::2::3", "1:2:3:4:5:6:7:8:9", "12345::", "1:2:3:4:5:6:7", "::1:", "::1.2.3"})
    EXPECT_FALSE(http::parse_ipv6(bad)) << bad;
}

}  // namespace
}  // namespace tarnel
