// Parser cases that the Node table cannot hold: raw bytes, record fields, and the few places
// where Node 20 departs from the URL standard or where libidn2 is stricter than UTS 46.

#include <gtest/gtest.h>

#include "url/url.hpp"

namespace {

using tarnel::url::parse;

std::string href_of(std::string_view input, std::string_view base = {}) {
  std::optional<tarnel::url::Url> base_url;
  if (!base.empty()) {
    base_url = parse(base);
    if (!base_url) return "base failed";
  }
  auto url = parse(input, base_url ? &*base_url : nullptr);
  return url ? url->href() : "failure";
}

TEST(UrlParser, FieldsOfAFullUrl) {
  auto url = parse("HTTPS://u%3A:p@[::FFFF:7f00:1]:8443/a/%2e%2E/b?q r#f g");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "u%3A");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "[::ffff:7f00:1]");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/b");
  EXPECT_FALSE(url->opaque_path);
  EXPECT_EQ(url->query, "q%20r");
  EXPECT_EQ(url->fragment, "f%20g");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->origin(), "https://[::ffff:7f00:1]:8443");
}

TEST(UrlParser, EmptyAndAbsentPartsStayApart) {
  auto empty = parse("http://h/?#");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->query, "");
  EXPECT_EQ(empty->fragment, "");
  EXPECT_EQ(empty->href(), "http://h/?#");
  auto absent = parse("http://h/");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->query);
  EXPECT_FALSE(absent->fragment);
  EXPECT_FALSE(absent->port);

  auto opaque = parse("tarnel:my-pack");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->host);
  EXPECT_TRUE(opaque->opaque_path);
  EXPECT_EQ(opaque->path, "my-pack");
  EXPECT_EQ(opaque->origin(), "null");

  auto file = parse("file:///tmp/x");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->host, "");
  EXPECT_EQ(file->origin(), "null");
}

TEST(UrlParser, InvalidUtf8IsReadAsReplacementCharacters) {
  EXPECT_EQ(href_of("http://h/\xFF\xC3"), "http://h/%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(href_of("http://h/?\xE0\xA4"), "http://h/?%EF%BF%BD");
  EXPECT_EQ(href_of("http://h/#\xED\xA0\x80"), "http://h/#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // U+FFFD is not allowed in a domain.
  EXPECT_EQ(href_of("http://a\xFF.com/"), "failure");
  EXPECT_EQ(href_of("http://%FF.com/"), "failure");
}

TEST(UrlParser, NulInsideTheInputIsNotAnEnd) {
  std::string input("http://h/a\0b", 12);
  EXPECT_EQ(href_of(input), "http://h/a%00b");
  EXPECT_EQ(href_of(std::string("http://h\0x/", 11)), "failure");
}

TEST(UrlParser, DotDotToAnEmptyPathLeavesOneSlash) {
  // The standard appends an empty segment after "..": Node 20 (ada 2.9) drops it for
  // non-special URLs whose path becomes empty, so these cases are checked by hand.
  EXPECT_EQ(href_of("..", "sc://h/x"), "sc://h/");
  EXPECT_EQ(href_of("%2e.", "sc://u:p@h:1/x"), "sc://u:p@h:1/");
  EXPECT_EQ(href_of("..", "sc://h/"), "sc://h/");
  EXPECT_EQ(href_of("sc://h/x/.."), "sc://h/");
}

TEST(UrlParser, OnlyAFragmentResolvesAgainstAnOpaquePath) {
  // Node 20 also accepts any relative input holding a '#' here ("tarnel:opaque/x#y").
  EXPECT_EQ(href_of("x#y", "tarnel:opaque"), "failure");
  EXPECT_EQ(href_of("//h#y", "tarnel:opaque"), "failure");
  EXPECT_EQ(href_of("/x#y", "tarnel:opaque"), "failure");
  EXPECT_EQ(href_of("#y", "tarnel:opaque?q#f"), "tarnel:opaque?q#y");
}

TEST(UrlParser, LibIdnIsStricterThanUts46ForSymbolsAndHyphens) {
  // libidn2 applies the IDNA2008 code point and hyphen rules to labels that need
  // conversion; such hosts are refused, never mangled. Plain ASCII labels are unaffected.
  for (const char* input : {"http://\xF0\x9F\x98\x80.example/", "http://-\xC3\xBC.example/",
                            "http://\xC3\xBC'.example/"}) {
    EXPECT_EQ(href_of(input), "failure") << input;
  }
  EXPECT_EQ(href_of("http://a-.b--c.-d_/"), "http://a-.b--c.-d_/");
  EXPECT_EQ(href_of("http://a-.\xC3\xBC.com/"), "http://a-.xn--tda.com/");
}

TEST(UrlParser, FullWidthLocalhostIsLocalhost) {
  auto url = parse("http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C"
                   "\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94:1420/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "localhost");
  EXPECT_EQ(url->port, 1420);
}

TEST(UrlParser, ResolvesAgainstParsedBasesInChains) {
  auto base = parse("https://h/a/b/c?q");
  ASSERT_TRUE(base);
  auto step = parse("../d/", &*base);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->href(), "https://h/a/d/");
  auto next = parse("e?x#y", &*step);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->href(), "https://h/a/d/e?x#y");
  auto fragment_only = parse("#z", &*next);
  ASSERT_TRUE(fragment_only);
  EXPECT_EQ(fragment_only->href(), "https://h/a/d/e?x#z");
  // A base without a host keeps its empty first segment through "/.".
  auto hostless = parse("tarnel:/.//p");
  ASSERT_TRUE(hostless);
  EXPECT_EQ(hostless->path, "//p");
  auto child = parse("q", &*hostless);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->href(), "tarnel:/.//q");
}

TEST(UrlParser, DefaultPorts) {
  EXPECT_EQ(tarnel::url::default_port("http"), 80);
  EXPECT_EQ(tarnel::url::default_port("wss"), 443);
  EXPECT_EQ(tarnel::url::default_port("ftp"), 21);
  EXPECT_FALSE(tarnel::url::default_port("file"));
  EXPECT_FALSE(tarnel::url::default_port("tarnel"));
}

}  // namespace
