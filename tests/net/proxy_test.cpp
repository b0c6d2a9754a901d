// The player's proxy: the variables as curl reads them, the setting checked as a URL, and the
// hosts that go directly.
#include "net/proxy.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tarnel {
namespace {

using Environment = std::map<std::string, std::string>;

http::ProxySettings settings_of(const Environment& environment) {
  return http::ProxySettings::from([&](const char* name) -> std::optional<std::string> {
    auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  });
}

// curl's reading (its "ENVIRONMENT" section): for an https URL https_proxy, then HTTPS_PROXY,
// then all_proxy and ALL_PROXY, a variable that is set but empty counting as unset; http_proxy
// is for plain http only; no_proxy, then NO_PROXY, the same way.
TEST(Proxy, TheVariablesAreReadAsCurlReadsThem) {
  struct Case {
    Environment environment;
    std::string proxy, variable, no_proxy;
  };
  const std::vector<Case> cases = {
      {{}, "", "https_proxy", ""},
      {{{"https_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://b:2"}}, "http://a:1", "https_proxy", ""},
      {{{"HTTPS_PROXY", "http://b:2"}, {"all_proxy", "http://c:3"}}, "http://b:2", "HTTPS_PROXY", ""},
      {{{"all_proxy", "http://c:3"}, {"ALL_PROXY", "http://d:4"}}, "http://c:3", "all_proxy", ""},
      {{{"ALL_PROXY", "http://d:4"}}, "http://d:4", "ALL_PROXY", ""},
      {{{"http_proxy", "http://e:5"}, {"HTTP_PROXY", "http://f:6"}}, "", "https_proxy", ""},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://b:2"}}, "http://b:2", "HTTPS_PROXY", ""},
      {{{"https_proxy", ""}, {"all_proxy", "http://c:3"}}, "http://c:3", "all_proxy", ""},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", ""}, {"all_proxy", ""}, {"ALL_PROXY", "http://d:4"}}, "http://d:4",
       "ALL_PROXY", ""},
      {{{"https_proxy", ""}, {"all_proxy", ""}}, "", "https_proxy", ""},
      {{{"NO_PROXY", "x"}}, "", "https_proxy", "x"},
      {{{"no_proxy", "y"}, {"NO_PROXY", "x"}}, "", "https_proxy", "y"},
      {{{"no_proxy", ""}, {"NO_PROXY", "mojang.com"}}, "", "https_proxy", "mojang.com"},
  };
  for (const auto& c : cases) {
    auto read = settings_of(c.environment);
    std::string context = testing::PrintToString(c.environment);
    EXPECT_EQ(read.https_proxy, c.proxy) << context;
    if (!c.proxy.empty()) EXPECT_EQ(read.variable, c.variable) << context;
    EXPECT_EQ(read.no_proxy, c.no_proxy) << context;
  }
}

TEST(Proxy, TheSettingIsReadAsAUrlWithItsCredentialsApart) {
  struct Case {
    std::string written, url, username, password;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128", "", ""},
      {"127.0.0.1:3128", "http://127.0.0.1:3128", "", ""},  // no scheme: http, as curl
      {"HTTP://Proxy.Corp:3128/", "http://proxy.corp:3128", "", ""},
      {"https://proxy.corp", "https://proxy.corp:443", "", ""},
      {"http://proxy.corp", "http://proxy.corp:1080", "", ""},
      {"http://proxy.corp:80", "http://proxy.corp:80", "", ""},
      {"http://proxy.corp:443", "http://proxy.corp:443", "", ""},
      {"socks5h://[::1]:1080", "socks5h://[::1]:1080", "", ""},
      {"socks4a://proxy", "socks4a://proxy:1080", "", ""},
      {"socks5://user@proxy:1", "socks5://proxy:1", "user", ""},
      {"http://\xEF\xBD\x90roxy.corp:3128", "http://proxy.corp:3128", "", ""},
      // A password as players type it: raw "@", ":" and blanks, or percent-encoded.
      {"http://player2:p@ss:w0rd@127.0.0.1:3129", "http://127.0.0.1:3129", "player2", "p@ss:w0rd"},
      {"http://player2:p%40ss%3Aw0rd@127.0.0.1:3129", "http://127.0.0.1:3129", "player2", "p@ss:w0rd"},
      {"http://DOMAIN%5Cuser:pa ss@proxy:8080", "http://proxy:8080", "DOMAIN\\user", "pa ss"},
  };
  for (const auto& c : cases) {
    http::PlayerProxy proxy({c.written, ""});
    auto chosen = proxy.for_host("libraries.minecraft.net");
    ASSERT_TRUE(chosen) << c.written << ": " << chosen.error();
    ASSERT_TRUE(chosen->has_value()) << c.written;
    EXPECT_EQ((*chosen)->url(), c.url) << c.written;
    EXPECT_EQ((*chosen)->username, c.username) << c.written;
    EXPECT_EQ((*chosen)->password, c.password) << c.written;
  }
}

// A value that is no usable proxy URL fails every request, naming the variable and nothing of
// the value.
TEST(Proxy, ASettingThatIsNoUsableProxyUrlFailsEveryRequest) {
  for (auto written : {"htp://player2:p@ss:w0rd@127.0.0.1:3129", "http://player2:p@ss:w0rd@127.0.0.1:70000",
                       "ftp://proxy:21", "http://:3128", "http://proxy:port", "socks5://", "http://[::1:3128",
                       "http://player2:w0rd@exa mple:1",
                       // The authority ends early: at a raw "/", "#" or "?" in the password, or a
                       // backslash (read as "/") after a domain, the rest is a path, a fragment
                       // or a query, and the user name would be taken for the proxy's host.
                       "http://player2:4821/Sch00l@127.0.0.1:3128", "http://player2:4821#Sch00l@127.0.0.1:3128",
                       "http://player2:4821?Sch00l@127.0.0.1:3128", "socks5h://player2:4821/Sch00l@127.0.0.1:1080",
                       "http://SCHOOL\\pupil9:S3cret@127.0.0.1:3128", "SCHOOL\\pupil9:S3cret@127.0.0.1:3128",
                       "http://proxy.corp:3128/path", "http://proxy.corp:3128?", "http://proxy.corp:3128#",
                       "http://proxy.corp:3128//"}) {
    http::PlayerProxy proxy({written, "*"});
    for (auto host : {"libraries.minecraft.net", "127.0.0.1"}) {
      auto chosen = proxy.for_host(host);
      ASSERT_FALSE(chosen) << written;
      EXPECT_EQ(chosen.error(), "proxy setting https_proxy is not a usable proxy URL") << written;
    }
  }
  http::PlayerProxy upper({"htp://proxy", "", "ALL_PROXY"});
  EXPECT_EQ(upper.for_host("x").error(), "proxy setting ALL_PROXY is not a usable proxy URL");
}

TEST(Proxy, TextsLoseTheCredentialsInEveryForm) {
  http::PlayerProxy raw({"http://player2:p@ss:w0rd@127.0.0.1:3129", ""});
  EXPECT_EQ(raw.without_credentials("Unsupported proxy syntax in 'http://player2:p@ss:w0rd@127.0.0.1:3129'"),
            "Unsupported proxy syntax in '***'");
  EXPECT_EQ(raw.without_credentials("at http://player2:p%40ss%3Aw0rd@127.0.0.1:3129/ or p@ss:w0rd"),
            "at http://***@127.0.0.1:3129/ or ***");
  http::PlayerProxy unusable({"htp://player2:s3cr3t@proxy", ""});
  EXPECT_EQ(unusable.without_credentials("player2:s3cr3t and s3cr3t"), "*** and ***");
  http::PlayerProxy plain({"http://127.0.0.1:3128", ""});
  EXPECT_EQ(plain.without_credentials("http://127.0.0.1:3128"), "http://127.0.0.1:3128");
}

TEST(Proxy, NoProxyDecidesWhichHostsGoDirectly) {
  http::PlayerProxy proxy(
      {"http://10.0.0.1:3128", ".corp.example, intranet.  10.0.0.0/8,[::1] 192.168.1.1 fd00::/8 127.0.0.1/33 ::2/129"});
  for (auto host : {"corp.example", "a.b.corp.example", "INTRANET", "intranet.", "10.1.2.3", "192.168.1.1",
                    "[fd00::5]", "fd00::5"})
    EXPECT_EQ(proxy.for_host(host).value(), std::nullopt) << host;
  // A mask longer than the address (/33, /129) makes curl ignore the item.
  for (auto host : {"notcorp.example", "corp.example.org", "libraries.minecraft.net", "11.0.0.1", "192.168.1.2",
                    "[fe80::1]", "127.0.0.1", "::2"}) {
    auto chosen = proxy.for_host(host);
    ASSERT_TRUE(chosen && chosen->has_value()) << host;
    EXPECT_EQ((*chosen)->url(), "http://10.0.0.1:3128") << host;
  }
  EXPECT_EQ(http::PlayerProxy({"http://p:1", "*"}).for_host("anything").value(), std::nullopt);
  EXPECT_EQ(http::PlayerProxy({"", ""}).for_host("anything").value(), std::nullopt);
}

}  // namespace
}  // namespace tarnel
