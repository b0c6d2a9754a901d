// The fetch bridge follows redirects checking every hop against the scope and the address.
#include <gtest/gtest.h>

#include "fetch_fixture.hpp"
#include "support/closed_port.hpp"
#include "support/connect_proxy.hpp"

using namespace tarnel;
using namespace tarnel::shell::plugins;
using fetch_test::FetchTest;

namespace {

// Three ways a redirect chain fails: an off-scope host, a downgrade to plain http away from
// localhost, and a loop past the hop limit; the first two errors name the refused hop's URL.
TEST_F(FetchTest, RedirectsAreCheckedOnEveryHop) {
  FetchBridge bridge(options());
  auto outside = fetch_all(bridge, FetchRequest{"GET", base() + "/i/to-outside"});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "url not allowed on the configured scope: https://cdn.modrinth.test/data/mod.jar");
  auto plain = fetch_all(bridge, FetchRequest{"GET", base() + "/i/to-plain-http"});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "url not allowed on the configured scope: http://mc.example.org/i/x/manifest.json");
  auto loop = fetch_all(bridge, FetchRequest{"GET", base() + "/i/loop"});
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), "too many redirects");
}

// A same-origin hop keeps Authorization, as the echoed body shows; a cross-origin hop drops it,
// and answer.url reports the last hop.
TEST_F(FetchTest, AuthorizationIsDroppedOnlyWhenARedirectLeavesTheOrigin) {
  FetchBridge bridge(options());
  HeaderList auth = {{"Authorization", "Bearer abc"}};
  auto same = fetch_all(bridge, FetchRequest{"GET", base() + "/i/to-same-origin", auth});
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->body, "auth=Bearer abc");
  auto other = fetch_all(bridge, FetchRequest{"GET", base() + "/i/to-other-origin", auth});
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->body, "auth=");
  EXPECT_EQ(other->answer.url, base("other.example.net") + "/i/headers");
}

// The 303 after a POST ends at /i/headers with 200, so the follow-up was made as a GET.
TEST_F(FetchTest, SeeOtherTurnsAPostIntoAGet) {
  FetchBridge bridge(options());
  auto full = fetch_all(bridge, FetchRequest{"POST", base() + "/i/see-other", {}, "payload"});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->answer.status, 200);
  EXPECT_EQ(full->answer.url, base() + "/i/headers");
}

// With max_redirections at 0 the 302 itself is the answer, so its off-scope Location is never
// checked.
TEST_F(FetchTest, ManualRedirectModeAnswersTheRedirectItself) {
  FetchBridge bridge(options());
  FetchRequest request{"GET", base() + "/i/to-outside"};
  request.max_redirections = 0;
  auto full = fetch_all(bridge, request);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->answer.status, 302);
}

// The scope allows localhost over plain http, yet a redirect there is refused by the separate
// private-address rule.
TEST_F(FetchTest, ARedirectFromAPublicHostToLoopbackIsRefused) {
  FetchBridge bridge(options());
  auto refused = fetch_all(bridge, {"GET", base() + "/i/to-loopback"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "redirect to a private address refused: http://localhost:" + std::to_string(port_) + "/i/x/manifest.json");
}

}  // namespace

namespace {

using tarnel::test::HttpsServer;

// The launcher's shape of scope, on any port, so that a redirect to a private address on the
// test server's port is judged by the private-address rule rather than the scope.
FetchOptions bridge_options(const HttpsServer& server) {
  // One pattern without a port and one with any port, so hosts on the test server's own port stay
  // inside the scope.
  FetchOptions o;
  o.scope = *FetchScope::compile({"https://*/i/*", "https://*:*/i/*"});
  o.ca_file = server.ca_file();
  return o;
}

struct Full {
  FetchAnswer answer;
  std::string body;
};

// Runs the bridge's steps in order: create checks the request, send gets the head, and read_body
// is repeated until a chunk is done. The first step that fails gives its error as this result, and
// the 1000-read cap turns a body that never ends into an error instead of a hang.
Result<Full> fetch_all(FetchBridge& bridge, FetchRequest request) {
  TARNEL_TRY(rid, bridge.create(std::move(request)));
  TARNEL_TRY(answer, bridge.send(rid));
  Full full{answer, {}};
  for (int i = 0; i < 1000; ++i) {
    TARNEL_TRY(chunk, bridge.read_body(answer.rid));
    full.body += chunk.data;
    if (chunk.done) return full;
  }
  return std::unexpected(std::string("body never ended"));
}

// Every redirect status into every form of a private target is refused before the target is
// asked; a 3xx that is no redirect is the page's answer as it is.
TEST(FetchRedirects, OnlyRedirectStatusesAreFollowedAndNeverIntoPrivateAddresses) {
  HttpsServer server({"mc.example.org", "rebind.test", "127.0.0.1"});
  auto port = std::to_string(server.port());
  server.serve_bytes("/i/local", "local answer");
  auto o = bridge_options(server);
  o.connect_to = server.connect_to();
  o.connect_to.erase(std::remove_if(o.connect_to.begin(), o.connect_to.end(),
                                    [](const auto& r) { return r.starts_with("rebind.test"); }),
                     o.connect_to.end());
  o.resolve = {"rebind.test:" + port + ":127.0.0.1"};
  tarnel::test::ClosedPort closed;  // where the private address goes, should the rule fail
  o.connect_to.push_back(closed.route("10.0.0.8"));
  FetchBridge bridge(o);
  // Five forms of a private target: an IPv4 loopback literal, a 10.x address, IPv6 loopback, an
  // IPv4-mapped IPv6 loopback, and a name that resolves to loopback.
  const std::vector<std::string> targets = {"https://127.0.0.1:" + port + "/i/local", "https://10.0.0.8/i/local",
                                            "https://[::1]:" + port + "/i/local",
                                            "https://[::ffff:7f00:1]:" + port + "/i/local",
                                            "https://rebind.test:" + port + "/i/local"};
  int n = 0;
  // 5 statuses times 5 targets give 25 redirects, each on its own path /i/r1 to /i/r25, so no
  // route is reused.
  for (int status : {301, 302, 303, 307, 308}) {
    for (const auto& target : targets) {
      auto path = "/i/r" + std::to_string(++n);
      server.serve_redirect(path, target, status);
      auto refused = fetch_all(bridge, {"GET", "https://mc.example.org" + path});
      ASSERT_FALSE(refused) << status << " " << target;
      // rfind(prefix, 0) == 0 is a prefix test, because the rest of the message is the target and
      // differs per case.
      EXPECT_EQ(refused.error().rfind("redirect to a private address refused: https://", 0), 0u) << refused.error();
    }
  }
  // 300, 305 and 399 carry a loopback Location but are not followed: the answer keeps its status
  // and its own body.
  for (int status : {300, 305, 399}) {
    auto path = "/i/s" + std::to_string(status);
    server.on_get(path, [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", "https://127.0.0.1:" + port + "/i/local");
      res.set_content("its own body", "text/plain");
    });
    auto answered = fetch_all(bridge, {"GET", "https://mc.example.org" + path});
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(answered->answer.status, status);
    EXPECT_EQ(answered->body, "its own body");
  }
  // None of the 28 fetches reached /i/local, so each refusal came before the target was contacted.
  EXPECT_EQ(server.request_count("/i/local"), 0u);
}

// Behind a player's proxy on loopback: redirects between public hosts are followed, one to a
// private name is refused, and the proxy is never asked for it.
TEST(FetchRedirects, ThroughAProxyRedirectsBetweenPublicHostsWork) {
  // The proxy tunnels the three public names to the server's port; only the proxy is set here,
  // without connect_to routes.
  HttpsServer server({"mc.example.org", "other.example.net", "tarnel.test"});
  auto port = std::to_string(server.port());
  server.serve_bytes("/i/catalogue.json", R"({"mods":[]})", "application/json");
  server.serve_redirect("/i/302", "https://other.example.net/i/catalogue.json", 302);
  server.serve_redirect("/i/307", "https://tarnel.test/i/308", 307);
  server.serve_redirect("/i/308", "https://other.example.net/i/catalogue.json", 308);
  server.serve_redirect("/i/to-literal", "https://127.0.0.1:" + port + "/i/catalogue.json", 302);
  tarnel::test::ConnectProxy proxy(
      {{"mc.example.org", server.port()}, {"other.example.net", server.port()}, {"tarnel.test", server.port()}});
  auto o = bridge_options(server);
  o.proxy = {proxy.url(), ""};
  FetchBridge bridge(o);
  // /i/307 takes two hops, a 307 to tarnel.test and then a 308 to other.example.net, so the chain
  // crosses three hosts.
  for (auto path : {"/i/catalogue.json", "/i/302", "/i/307"}) {
    auto full = fetch_all(bridge, {"GET", std::string("https://mc.example.org") + path});
    ASSERT_TRUE(full) << path << ": " << full.error();
    EXPECT_EQ(full->body, R"({"mods":[]})");
  }
  // answer.url is the last hop's URL, not the one requested.
  EXPECT_EQ(fetch_all(bridge, {"GET", "https://mc.example.org/i/307"})->answer.url,
            "https://other.example.net/i/catalogue.json");
  auto refused = fetch_all(bridge, {"GET", "https://mc.example.org/i/to-literal"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "redirect to a private address refused: https://127.0.0.1:" + port + "/i/catalogue.json");
  for (const auto& tunnel : proxy.tunnels()) EXPECT_EQ(tunnel.find("127.0.0.1"), std::string::npos) << tunnel;
}

// The page's fetches follow at most the redirects every request of the launcher follows; the
// page's maxRedirections can lower that, never raise it.
TEST(FetchRedirects, AtMostTenRedirectsWhateverThePageAsks) {
  HttpsServer server({"mc.example.org"});
  // hop0 to hop10 each redirect to the next, and hop11 serves the body, so starting at hop s takes
  // 11 - s redirects.
  for (int i = 0; i < 11; ++i) server.serve_redirect("/i/hop" + std::to_string(i), "/i/hop" + std::to_string(i + 1));
  server.serve_bytes("/i/hop11", "the end");
  auto o = bridge_options(server);
  o.connect_to = server.connect_to();
  FetchBridge bridge(o);
  struct Case {
    int start;  // 11 - start redirects to the end
    std::optional<unsigned> asked;
    bool arrives;
  };
  // Traced: from hop1 with no limit asked, 10 redirects arrive; from hop0, 11 fail; asking 20 or
  // 1000 cannot lift the cap of 10; asking 3, hop8 (3 redirects) arrives and hop7 (4) fails.
  for (auto [start, asked, arrives] : std::vector<Case>{{1, std::nullopt, true}, {0, std::nullopt, false},
                                                        {1, 20, true}, {0, 20, false}, {0, 1000, false},
                                                        {8, 3, true}, {7, 3, false}}) {
    FetchRequest request{"GET", "https://mc.example.org/i/hop" + std::to_string(start)};
    if (asked) request.max_redirections = *asked;
    auto full = fetch_all(bridge, request);
    auto context = "from hop " + std::to_string(start) + ", asked " + (asked ? std::to_string(*asked) : "nothing");
    if (arrives) {
      ASSERT_TRUE(full) << context << ": " << full.error();
      EXPECT_EQ(full->body, "the end") << context;
    } else {
      ASSERT_FALSE(full) << context;
      EXPECT_EQ(full.error(), "too many redirects") << context;
    }
  }
}

// A failure at the player's proxy is the request's failure, named as the proxy's.
TEST(FetchRedirects, AFailureAtTheProxyFailsTheRequestNamingTheProxy) {
  HttpsServer server({"mc.example.org"});
  tarnel::test::ClosedPort down;
  auto o = bridge_options(server);
  // The proxy points at a closed port, so the connect fails and the error names the proxy only as
  // host:port, leaving out the credentials in the URL.
  o.proxy = {"http://player2:p@ss:w0rd@127.0.0.1:" + std::to_string(down.port()), ""};
  FetchBridge unreachable(o);
  EXPECT_EQ(fetch_all(unreachable, {"GET", "https://mc.example.org/i/x"}).error(),
            "error sending request: proxy 127.0.0.1:" + std::to_string(down.port()) + ": could not connect");
  // The third field names the setting the proxy came from; with an unusable scheme, the error
  // names that setting and not the URL.
  o.proxy = {"htp://player2:p@ss:w0rd@127.0.0.1:3129", "", "HTTPS_PROXY"};
  FetchBridge unusable(o);
  EXPECT_EQ(fetch_all(unusable, {"GET", "https://mc.example.org/i/x"}).error(),
            "error sending request: proxy setting HTTPS_PROXY is not a usable proxy URL");
}

}  // namespace
