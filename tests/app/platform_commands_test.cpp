/*
 * Tests check_external_url directly, without the driver. An https URL passes for any host. Plain
 * http passes only when the host is a loopback name. Every other scheme or host gets one refusal
 * message, and text that does not parse exactly as written is refused as an invalid url.
 */
#include <gtest/gtest.h>

#include "app/platform_commands.hpp"

using tarnel::check_external_url;

TEST(OpenExternalRule, AcceptsHttpsAnywhereAndPlainHttpOnlyOnLoopbackNames) {
  for (const char* url : {"https://example.com/a b", "https://example.com", "HTTPS://EXAMPLE.COM/x",
                          "https://user@host.example:8443/p?q#f", "http://localhost", "http://localhost:8080/x",
                          "HTTP://LocalHost/", "http://127.0.0.1", "http://127.0.0.1:3000/cb?code=1",
                          "http://127.1/", "http://0x7f.0.0.1/", "http://2130706433/", "http://0177.0.0.1/",
                          "http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C\xEF\xBD\x88\xEF\xBD\x8F"
                          "\xEF\xBD\x93\xEF\xBD\x94/"}) {
    EXPECT_TRUE(check_external_url(url).has_value()) << url;
  }
}

TEST(OpenExternalRule, RefusesOtherSchemesAndHosts) {
  for (const char* url : {"http://[::1]/", "http://[::1]:8080/", "http://192.168.1.10/", "http://10.0.0.1/",
                          "http://127.0.0.2/", "http://foo.localhost/", "http://localhost./", "http://evillocalhost/",
                          "http://example.com/", "file:///etc/passwd", "mailto:someone@example.com",
                          "javascript:alert(1)", "ftp://example.com/", "tarnel://join/x", "data:text/html,x"}) {
    auto checked = check_external_url(url);
    ASSERT_FALSE(checked.has_value()) << url;
    EXPECT_EQ(checked.error(), "refusing to open a non-https, non-loopback url") << url;
  }
}

TEST(OpenExternalRule, RefusesTextThatIsNoUrlOrThatTheParserWouldClean) {
  // A parser would strip or escape leading and trailing spaces, control characters, DEL and an
  // embedded NUL. The rule refuses all of these instead of opening the cleaned text. The last
  // string is built with an explicit length so its NUL stays inside.
  for (std::string text : {std::string("not a url"), std::string(""), std::string("https://"),
                           std::string("//example.com"), std::string("https://exa mple.com/"),
                           std::string(" https://example.com"), std::string("https://example.com "),
                           std::string("https://example.com/\n"), std::string("https://exa\tmple.com/"),
                           std::string("https://example.com/\x7F"), std::string("\x01https://example.com"),
                           std::string("https://example.com/\0x", 21)}) {
    auto checked = check_external_url(text);
    ASSERT_FALSE(checked.has_value()) << text;
    EXPECT_EQ(checked.error(), "invalid url") << text;
  }
}
