// The fetch bridge: the scope, requests and answers, and the bridge commands.
#include <gtest/gtest.h>

#include <cctype>

#include "fetch_fixture.hpp"

using namespace tarnel;
using namespace tarnel::shell::plugins;
using fetch_test::FetchTest;
using fetch_test::scope;

namespace {

// create alone is enough to read the scope's verdict, and a refused URL is echoed verbatim in the
// error.
TEST(FetchScopeTest, AllowsOnlyListedUrlsAndPlainHttpOnlyOnLocalhost) {
  FetchBridge bridge(FetchOptions{scope()});
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://mc.example.org/i/x/manifest.json", true},
      {"https://any-host.example/i/abc/manifest.json", true},
      {"http://localhost:25600/i/x/manifest.json", true},
      {"http://mc.example.org/i/x/manifest.json", false},
      {"http://127.0.0.1:25600/i/x/manifest.json", false},
      {"https://mc.example.org/api/play", true},
      {"https://mc.example.org/api/play/more", false},
      {"https://cdn.modrinth.test/data/AANobbMI/versions/1/mod.jar", false},
      {"https://api.modrinth.test/v2/search?q=x", true},
      {"https://sub.tarnel.test/a", true},
      {"http://localhost:3100/api/directory", true},
      {"http://localhost:3101/api/directory", false},
      {"ftp://mc.example.org/i/x", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    auto rid = bridge.create(FetchRequest{"GET", c.url});
    EXPECT_EQ(rid.has_value(), c.allowed) << c.url;
    if (!c.allowed) {
      EXPECT_EQ(rid.error(), "url not allowed on the configured scope: " + c.url);
    }
  }
}

// The pattern allows any http host and port, yet only localhost passes, because the plain-http
// rule is applied on top of the patterns.
TEST(FetchScopeTest, PlainHttpToOtherHostsIsRefusedEvenWhenAPatternListsIt) {
  FetchBridge bridge(FetchOptions{*FetchScope::compile({"http://*:*/*"}, {})});
  EXPECT_TRUE(bridge.create(FetchRequest{"GET", "http://localhost:8080/x"}));
  EXPECT_FALSE(bridge.create(FetchRequest{"GET", "http://example.org/x"}));
}

// compile's second list holds denied patterns, which override a matching allowed pattern.
TEST(FetchScopeTest, DeniedPatternsWin) {
  FetchBridge bridge(FetchOptions{*FetchScope::compile({"https://*/*"}, {"https://evil.example/*"})});
  EXPECT_TRUE(bridge.create(FetchRequest{"GET", "https://good.example/x"}));
  EXPECT_FALSE(bridge.create(FetchRequest{"GET", "https://evil.example/x"}));
}

// A CRLF in a value, a space in a name, a method containing spaces, and CONNECT are each refused
// at create, before anything is sent.
TEST(FetchScopeTest, RefusesHeaderInjectionAndBadMethods) {
  FetchBridge bridge(FetchOptions{scope()});
  auto url = "https://mc.example.org/i/x";
  EXPECT_EQ(bridge.create(FetchRequest{"GET", url, {{"X-A", "1\r\nX-B: 2"}}}).error(), "invalid header: X-A");
  EXPECT_EQ(bridge.create(FetchRequest{"GET", url, {{"Bad Name", "1"}}}).error(), "invalid header: Bad Name");
  EXPECT_EQ(bridge.create(FetchRequest{"GET /x HTTP/1.1", url}).error(), "invalid http method: GET /x HTTP/1.1");
  EXPECT_EQ(bridge.create(FetchRequest{"CONNECT", url}).error(), "invalid http method: CONNECT");
}

// Header names must arrive lower-cased whatever the server sent, so every character of every name
// is checked.
TEST_F(FetchTest, GetAnswersStatusLowerCaseHeadersAndBodyInChunks) {
  FetchBridge bridge(options());
  auto full = fetch_all(bridge, FetchRequest{"GET", base() + "/i/x/manifest.json"});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->answer.status, 200);
  EXPECT_EQ(full->answer.status_text, "OK");
  EXPECT_EQ(full->answer.url, base() + "/i/x/manifest.json");
  bool found = false;
  for (const auto& [name, value] : full->answer.headers) {
    for (char c : name) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << name;
    found |= name == "x-served-by" && value == "Fake";
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(full->body, "{\"id\":\"x\",\"host\":\"mc.example.org\"}");
}

TEST_F(FetchTest, PostSendsMethodHeadersAndBodyWithoutALibraryDefaultContentType) {
  FetchBridge bridge(options());
  // The lower-case "post" goes out as POST; the echo joins method, content type, token and body
  // with bars, and the empty second field shows no default content type was added.
  auto full = fetch_all(bridge, FetchRequest{"post", base() + "/auth/launcher/echo", {{"X-Token", "t1"}}, "a=b&c"});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->answer.status, 201);
  EXPECT_EQ(full->body, "POST||t1|a=b&c");

  // A Content-Type set by the page is passed on as given.
  auto typed = fetch_all(bridge, FetchRequest{"POST", base() + "/auth/launcher/echo",
                                              {{"Content-Type", "application/json"}}, "{}"});
  ASSERT_TRUE(typed) << typed.error();
  EXPECT_EQ(typed->body, "POST|application/json||{}");
}

TEST_F(FetchTest, DecodesGzipAndBrotliBodies) {
  FetchBridge bridge(options());
  EXPECT_EQ(fetch_all(bridge, FetchRequest{"GET", base() + "/i/gzip"})->body, "hello gzip");
  EXPECT_EQ(fetch_all(bridge, FetchRequest{"GET", base() + "/i/br"})->body, "hello brotli");
}

TEST_F(FetchTest, UntrustedCertificatesAreRefused) {
  auto o = options();
  o.ca_file.clear();  // the system's anchors do not know the throwaway CA
  FetchBridge bridge(o);
  // Without the test CA the TLS check fails, and the error keeps the generic send prefix.
  auto full = fetch_all(bridge, FetchRequest{"GET", base() + "/i/x/manifest.json"});
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().starts_with("error sending request: ")) << full.error();
}

TEST_F(FetchTest, CommandsSpeakTheBridgeShapes) {
  FetchBridge bridge(options());
  // The command shape: clientConfig holding method, url, headers as name/value pairs, and data as
  // base64 text.
  CallPayload payload;
  payload.object = {{"clientConfig",
                     {{"method", "POST"},
                      {"url", base() + "/auth/launcher/echo"},
                      {"headers", Json::array({Json::array({"X-Token", "z"})})},
                      {"data", "aGk="}}}};
  auto rid = bridge.fetch_command(Args("plugin:http|fetch", payload));
  ASSERT_TRUE(rid) << rid.error();
  // fetch_command returns the rid; send_command answers status, statusText and a body rid, which
  // read_body_command takes and answers with base64 data and done.
  auto sent = bridge.send_command(Args("plugin:http|fetch_send", CallPayload{{{"rid", *rid}}}));
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ((*sent)["status"], 201);
  EXPECT_EQ((*sent)["statusText"], "Created");
  auto body = bridge.read_body_command(Args("plugin:http|fetch_read_body", CallPayload{{{"rid", (*sent)["rid"]}}}));
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ((*body)["data"], "UE9TVHx8enxoaQ==");  // "POST||z|hi"
  EXPECT_EQ((*body)["done"], true);

  // An empty payload fails on the missing clientConfig key, and the error names the command.
  auto missing = bridge.fetch_command(Args("plugin:http|fetch", CallPayload{}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `clientConfig` for command `plugin:http|fetch`: command plugin:http|fetch missing required key clientConfig");
}

}  // namespace
