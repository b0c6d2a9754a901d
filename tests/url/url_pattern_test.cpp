// The URL patterns of the HTTP scope, checked by hand against the URL Pattern rules.

#include <gtest/gtest.h>

#include <string>

#include "url/url_pattern.hpp"

namespace {

using tarnel::url::UrlPattern;

// One row of a match table: a pattern text that must compile, a URL kept as raw text so that
// matches parses it, and the result matches should give.
struct Case {
  const char* pattern;
  const char* url;
  bool expected;
};

const Case kCases[] = {
    // Fixed host, default port only.
    {"https://tarnel-mc.io/*", "https://tarnel-mc.io/", true},
    {"https://tarnel-mc.io/*", "https://tarnel-mc.io/api/directory", true},
    {"https://tarnel-mc.io/*", "https://TARNEL-MC.IO/x", true},
    {"https://tarnel-mc.io/*", "https://tarnel-mc.io:443/x", true},
    {"https://tarnel-mc.io/*", "https://tarnel-mc.io:8443/x", false},
    {"https://tarnel-mc.io/*", "http://tarnel-mc.io/x", false},
    {"https://tarnel-mc.io/*", "https://a.tarnel-mc.io/x", false},
    {"https://tarnel-mc.io/*", "https://tarnel-mc.io.evil.example/x", false},
    {"https://tarnel-mc.io/*", "https://user:pw@tarnel-mc.io/x?q=1#h", true},
    {"https://tarnel-mc.io/*", "https://tarnel-mc.io./x", false},
    // Subdomains only.
    {"https://*.tarnel-mc.io/*", "https://a.tarnel-mc.io/", true},
    {"https://*.tarnel-mc.io/*", "https://a.b.tarnel-mc.io/x", true},
    {"https://*.tarnel-mc.io/*", "https://tarnel-mc.io/", false},
    {"https://*.tarnel-mc.io/*", "https://eviltarnel-mc.io/", false},
    {"https://*.tarnel-mc.io/*", "https://.tarnel-mc.io/", false},
    {"https://*.tarnel-mc.io/*", "https://a.tarnel-mc.io.evil.example/", false},
    {"https://*.tarnel-mc.io/*", "https://a.tarnel-mc.io:444/", false},
    // Local development service on a fixed port.
    {"http://localhost:3100/*", "http://localhost:3100/x", true},
    {"http://localhost:3100/*", "http://LOCALHOST:3100/", true},
    {"http://localhost:3100/*", "http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C"
                                "\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94:3100/", true},
    {"http://localhost:3100/*", "http://localhost/x", false},
    {"http://localhost:3100/*", "http://localhost:3101/", false},
    {"http://localhost:3100/*", "http://127.0.0.1:3100/", false},
    {"http://localhost:3100/*", "https://localhost:3100/", false},
    // Any host, path prefix.
    {"https://*/i/*", "https://mc.example/i/x/manifest.json", true},
    {"https://*/i/*", "https://1.2.3.4/i/x", true},
    {"https://*/i/*", "https://127.1/i/x", true},
    {"https://*/i/*", "https://[::1]/i/x", true},
    {"https://*/i/*", "https://mc.example:443/i/x", true},
    {"https://*/i/*", "https://mc.example:8443/i/x/manifest.json", false},
    {"https://*/i/*", "https://h/i", false},
    {"https://*/i/*", "https://h/i/", true},
    {"https://*/i/*", "https://h/i/../x", false},
    {"https://*/i/*", "https://h/x/../i/y", true},
    {"https://*/i/*", "https://h/I/x", false},
    {"https://*/i/*", "https://h/%69/x", false},
    {"https://*/i/*", "https://h/i/x?y#z", true},
    {"https://*/i/*", "http://h/i/x", false},
    {"https://*/i/*", "wss://h/i/x", false},
    // Loopback with any port, or none.
    {"http://localhost:*/i/*", "http://localhost:1234/i/x", true},
    {"http://localhost:*/i/*", "http://localhost/i/x", true},
    {"http://localhost:*/i/*", "http://localhost:80/i/x", true},
    {"http://localhost:*/i/*", "http://127.0.0.1:1234/i/x", false},
    {"http://localhost:*/i/*", "http://localhost./i/x", false},
    {"http://localhost:*/i/*", "http://foo.localhost:1/i/x", false},
    {"http://localhost:*/i/*", "http://[::1]:1/i/x", false},
    // Exact path.
    {"https://*/api/play", "https://h/api/play", true},
    {"https://*/api/play", "https://h/api/play?x=1#y", true},
    {"https://*/api/play", "https://h/api/./play", true},
    {"https://*/api/play", "https://h/api/play/", false},
    {"https://*/api/play", "https://h/api/plays", false},
    {"http://localhost:*/auth/launcher/*", "http://localhost:9/auth/launcher/link", true},
    {"http://localhost:*/auth/launcher/*", "http://localhost:9/auth/launcher", false},
    {"https://api.modrinth.com/*", "https://API.Modrinth.com/v2/search", true},
    {"https://api.modrinth.com/*", "https://api.modrinth.com.evil.example/v2", false},
    // A port written as the default is the default.
    {"https://h.example:443/*", "https://h.example/x", true},
    {"https://h.example:8443/*", "https://h.example:8443/x", true},
    {"https://h.example:8443/*", "https://h.example/x", false},
    // Unparsable URLs match nothing.
    {"https://*/i/*", "https://exa mple.com/i/x", false},
    {"https://*/i/*", "not a url", false},
};

// Every pattern here must compile, so ASSERT_TRUE stops at the first one that fails. The streamed
// text names the pattern, or the pattern and URL, because the loop gives no row number.
TEST(UrlPattern, ScopeTable) {
  for (const auto& c : kCases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    // The string_view overload parses the URL first, so an unparsable URL, like the last two rows,
    // has to come back false rather than raise an error.
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.expected) << c.pattern << " vs " << c.url;
  }
}

// This checks the overload that takes a Url already parsed, and that text() returns the pattern as
// it was written. The mixed-case host still matches.
TEST(UrlPattern, MatchesAParsedUrl) {
  auto pattern = UrlPattern::compile("https://*/i/*");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->text(), "https://*/i/*");
  auto url = tarnel::url::parse("https://Mc.Example/i/pack/manifest.json");
  ASSERT_TRUE(url);
  EXPECT_TRUE(pattern->matches(*url));
}

// For each text here compile returns an empty result: empty or hostless text, a port that is not a
// number or is above 65535, named or regular-expression groups, query or fragment parts, an
// optional modifier, a scheme that starts with a digit, and user info.
TEST(UrlPattern, UnsupportedPatternsAreRefused) {
  for (const char* text : {"", "https://", "not a pattern", "https://h:abc/*", "https://h:99999/*",
                           "https://:name/*", "https://h/(.*)", "https://h/*?q", "https://h/x#y",
                           "https://h/{a}?", "1https://h/*", "https://u@h/*"}) {
    EXPECT_FALSE(UrlPattern::compile(text)) << text;
  }
}

// A pattern with no path gets no implied trailing star, so only the root path matches it.
TEST(UrlPattern, PatternWithoutPathMatchesTheRootOnly) {
  auto pattern = UrlPattern::compile("https://h.example");
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->matches(std::string_view("https://h.example")));
  EXPECT_FALSE(pattern->matches(std::string_view("https://h.example/x")));
}

TEST(UrlPattern, ManyStarsMatchInTimeBoundByTheTexts) {
  // Stars are matched without trying every split of the text between them: each of these would
  // take longer than the test suite's limit if they were.
  std::string stars(40, '*');
  // Forty hostname stars meet sixty host characters. The first URL can only fail at the path,
  // since "/x" lacks the "v", so a matcher that tried each way to share the host among the stars
  // would try them all before it gave up.
  auto host = UrlPattern::compile("https://" + stars + "/v*/0");
  ASSERT_TRUE(host);
  EXPECT_FALSE(host->matches(std::string_view("https://" + std::string(60, 'a') + "/x")));
  EXPECT_TRUE(host->matches(std::string_view("https://" + std::string(60, 'a') + "/v1/0")));
  // Each hostname star stands for at least one character.
  EXPECT_FALSE(host->matches(std::string_view("https://" + std::string(39, 'a') + "/v1/0")));

  // Thirty "a*" pieces end in "b". Two hundred a's with no "b" must fail after every placement of
  // the pieces has been ruled out, and the same text with a final "b" must match.
  std::string path_pattern = "https://h/";
  for (int i = 0; i < 30; ++i) path_pattern += "a*";
  path_pattern += "b";
  auto path = UrlPattern::compile(path_pattern);
  ASSERT_TRUE(path);
  EXPECT_FALSE(path->matches(std::string_view("https://h/" + std::string(200, 'a'))));
  EXPECT_TRUE(path->matches(std::string_view("https://h/" + std::string(200, 'a') + "b")));
}

TEST(UrlPattern, StarsTakeTheRunsTheyNeed) {
  const Case cases[] = {
      {"https://*a*/*", "https://xab/", true},
      {"https://*a*/*", "https://xa/", false},   // the last star needs a character
      {"https://**/*", "https://a/", false},     // two stars, two characters at least
      {"https://**/*", "https://ab/", true},
      {"https://*.*.example/*", "https://a.b.example/", true},
      {"https://*.*.example/*", "https://a.example/", false},
      {"https://h/*x*y*z", "https://h/xxyyzz", true},
      {"https://h/*x*y*z", "https://h/xxyyz/", false},
      {"https://h/a*", "https://h/a", true},     // a path star may be empty
      {"https://h/*/*/", "https://h///", true},
      {"https://h/*/*/", "https://h//", false},
  };
  // This is the same loop as ScopeTable, and its messages name the pattern and URL of this table.
  for (const auto& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.expected) << c.pattern << " vs " << c.url;
  }
}

}  // namespace
