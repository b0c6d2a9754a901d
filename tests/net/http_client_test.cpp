/*
 * Exercises the HTTP client against a local HTTPS test server. connect_to routes send public host
 * names to that server, so real names appear in URLs and Host headers while traffic stays on this
 * machine. Tests that build their own client show its three settings: the routes, a CA file to
 * trust, and a flag for plain HTTP to loopback. The cases cover GET and POST, certificate and name
 * checks, the HTTPS-only and redirect rules, streaming with a head callback, truncated and dropped
 * transfers, slow bodies, parallel use and status phrases.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/closed_port.hpp"
#include "support/https_server.hpp"

namespace tarnel {
namespace {

using test::HttpsServer;

TEST(HttpClient, GetsBodyStatusAndHeadersOverTrustedTls) {
  HttpsServer server;
  server.serve_bytes("/hello", "hello world", "text/plain");
  auto client = test::make_test_client(server);
  auto response = client->send({.url = "https://libraries.minecraft.net/hello"});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "hello world");
  bool has_type = false;
  for (const auto& [name, value] : response->headers) has_type |= name == "content-type" && value == "text/plain";
  EXPECT_TRUE(has_type);
  ASSERT_EQ(server.requests().size(), 1u);
  // The server sees the original host name, so a route changes only where the connection goes.
  EXPECT_EQ(server.requests()[0].host, "libraries.minecraft.net");
}

TEST(HttpClient, PostsBodyWithHeaders) {
  HttpsServer server;
  server.on_post("/token", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
  });
  auto client = test::make_test_client(server);
  auto response = client->send({.method = "POST",
                                .url = "https://login.microsoftonline.com/token",
                                .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                .body = "a=1&b=2"});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, "application/x-www-form-urlencoded|a=1&b=2");
}

TEST(HttpClient, RefusesCertificateOfUntrustedIssuer) {
  HttpsServer server;
  server.serve_bytes("/x", "x");
  // The default trust store does not hold the throwaway CA.
  auto client = http::make_client({server.connect_to(), "", false});
  auto response = client->send({.url = "https://libraries.minecraft.net/x"});
  ASSERT_FALSE(response);
  // No request reached the handler, so the refusal happened during the handshake.
  EXPECT_EQ(server.request_count("/x"), 0u);
}

TEST(HttpClient, RefusesHostNameNotInCertificate) {
  HttpsServer server({"only.example"});
  server.serve_bytes("/x", "x");
  // A route reads name:port:address:port. The CA is trusted here, but the certificate names only
  // only.example, so the name check alone makes the call fail.
  auto client = http::make_client({{"other.example:443:127.0.0.1:" + std::to_string(server.port())},
                                   server.ca_file(), false});
  EXPECT_FALSE(client->send({.url = "https://other.example/x"}));
}

TEST(HttpClient, RefusesPlainHttpRequestsAndRedirects) {
  HttpsServer server;
  // A redirect from HTTPS to plain HTTP is refused as well as a plain first request.
  server.serve_redirect("/moved", "http://127.0.0.1:9/x");
  auto client = test::make_test_client(server);
  EXPECT_FALSE(client->send({.url = "http://127.0.0.1:9/x"}));
  auto redirected = client->send({.url = "https://libraries.minecraft.net/moved"});
  ASSERT_FALSE(redirected);
}

// A download host must not turn the back end into a reach into this machine or its network:
// a redirect from a public host to a loopback or private address is refused at that hop, while
// a transfer that starts on loopback may stay there.
TEST(HttpClient, RedirectsFromAPublicHostToAPrivateAddressAreRefused) {
  HttpsServer server;
  auto local = "https://127.0.0.1:" + std::to_string(server.port()) + "/local";
  server.serve_bytes("/local", "local answer");
  server.serve_redirect("/to-loopback", local);
  server.serve_redirect("/to-localhost", "https://localhost:" + std::to_string(server.port()) + "/local");
  server.serve_redirect("/to-private", "https://10.20.30.40/x");
  server.serve_redirect("/via-public", "https://piston-data.mojang.com/to-loopback");
  test::ClosedPort closed;  // where the private address goes, should the rule fail
  auto routes = server.connect_to();
  routes.push_back(closed.route("10.20.30.40"));
  auto client = http::make_client({.connect_to = routes, .ca_file = server.ca_file()});
  // via-public first redirects to another public name, which is followed, and that hop's redirect
  // to loopback is then refused, so the check runs at every hop.
  for (auto path : {"/to-loopback", "/to-localhost", "/to-private", "/via-public"}) {
    auto refused = client->send({.url = std::string("https://libraries.minecraft.net") + path});
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().rfind("redirect to a private address refused: https://", 0), 0u) << refused.error();
  }
  EXPECT_EQ(server.request_count("/local"), 0u);
  auto from_loopback = client->send({.url = "https://localhost:" + std::to_string(server.port()) + "/to-loopback"});
  ASSERT_TRUE(from_loopback) << from_loopback.error();
  EXPECT_EQ(from_loopback->body, "local answer");
}

TEST(HttpClient, FollowsHttpsRedirectsAndReportsFinalHeadOnce) {
  HttpsServer server;
  server.serve_redirect("/a", "https://piston-data.mojang.com/b");
  server.serve_bytes("/b", "bee");
  auto client = test::make_test_client(server);
  int heads = 0;
  long seen = 0;
  std::string body;
  // on_head fires once, for the final response only and not for the redirect, and final_url
  // records where the body came from.
  auto response = client->send_streaming(
      {.url = "https://libraries.minecraft.net/a",
       .on_head = [&](long status, const http::Headers&) { ++heads; seen = status; return true; }},
      [&](std::string_view chunk) { body += chunk; return true; });
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(seen, 200);
  EXPECT_EQ(body, "bee");
  EXPECT_EQ(response->final_url, "https://piston-data.mojang.com/b");
}

TEST(HttpClient, StopsAtHeadWithoutError) {
  HttpsServer server;
  server.serve_status("/gone", 404, std::string(100000, 'x'));
  auto client = test::make_test_client(server);
  bool sank = false;
  // Returning false from on_head ends the transfer before any body reaches the sink, and the call
  // still succeeds with the status.
  auto response = client->send_streaming(
      {.url = "https://libraries.minecraft.net/gone", .on_head = [](long, const http::Headers&) { return false; }},
      [&](std::string_view) { sank = true; return true; });
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 404);
  EXPECT_FALSE(sank);
}

TEST(HttpClient, ShortBodyAndDroppedConnectionAreErrors) {
  HttpsServer server;
  // The body stops short of its full length. The head was already reported, yet the call as a
  // whole fails.
  server.serve_short_body("/short", std::string(5000, 'a'), 100);
  server.serve_closed_connection("/closed");
  auto client = test::make_test_client(server);
  bool head_seen = false;
  auto short_body = client->send({.url = "https://libraries.minecraft.net/short",
                                  .on_head = [&](long, const http::Headers&) { return head_seen = true; }});
  EXPECT_FALSE(short_body);
  EXPECT_TRUE(head_seen);
  EXPECT_FALSE(client->send({.url = "https://libraries.minecraft.net/closed"}));

  // A listener that drops the connection makes the send fail even with a trusted CA.
  test::DroppingListener dropping;
  auto dropped = http::make_client({{"x.example:443:127.0.0.1:" + std::to_string(dropping.port())}, server.ca_file()});
  EXPECT_FALSE(dropped->send({.url = "https://x.example/x"}));
}

TEST(HttpClient, SlowBodyArrivesWholeWithoutTimeout) {
  HttpsServer server;
  // The body arrives in pieces with pauses between them. No overall time limit cuts it off, and
  // the sink sees at least three chunks.
  server.serve_slow("/slow", std::string(3000, 'z'), 1000, std::chrono::milliseconds(50));
  auto client = test::make_test_client(server);
  int chunks = 0;
  std::string body;
  auto response = client->send_streaming({.url = "https://libraries.minecraft.net/slow"}, [&](std::string_view c) {
    ++chunks;
    body += c;
    return true;
  });
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(body, std::string(3000, 'z'));
  EXPECT_GE(chunks, 3);
}

// Four threads share one client for 100 requests in all, and every request must succeed.
TEST(HttpClient, ParallelTransfersReuseConnections) {
  HttpsServer server;
  server.serve_bytes("/f", std::string(1000, 'f'));
  auto client = test::make_test_client(server);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) ok += client->send({.url = "https://libraries.minecraft.net/f"}).has_value();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 100);
}

TEST(HttpClient, LoopbackHttpOnlyWhenAllowed) {
  httplib::Server plain;
  plain.Get("/p", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
  int port = plain.bind_to_any_port("127.0.0.1");
  // Binding first fixes the port before listening. The inner scope ends both clients before the
  // server stops.
  std::thread thread([&] { plain.listen_after_bind(); });
  test::wait_until_running(plain);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/p";
  {
    // The third setting allows plain HTTP to loopback; with it false, the same URL is refused.
    auto allowed = http::make_client({{}, "", true});
    auto answer = allowed->send({.url = url});
    EXPECT_TRUE(answer && answer->body == "plain");
    auto refused = http::make_client({{}, "", false});
    EXPECT_FALSE(refused->send({.url = url}));
  }
  plain.stop();
  thread.join();
}

TEST(HttpClient, ConnectToEntriesMustTargetLoopback) {
  HttpsServer server;
  server.serve_bytes("/x", "x");
  // An entry pointing elsewhere is dropped, so the name is looked up for real and fails.
  auto client = http::make_client({{"unresolvable.invalid:443:10.0.0.1:" + std::to_string(server.port())},
                                   server.ca_file()});
  EXPECT_FALSE(client->send({.url = "https://unresolvable.invalid/x"}));
}

// An unknown code keeps its number and gets a placeholder phrase.
TEST(HttpClient, StatusTextUsesStandardPhrases) {
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  EXPECT_EQ(http::status_text(200), "200 OK");
  EXPECT_EQ(http::status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace tarnel
