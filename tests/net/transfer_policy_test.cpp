// The shared client's redirects, private-address rule, proxy and time limits.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/http_client.hpp"
#include "support/connect_proxy.hpp"
#include "support/https_server.hpp"

namespace tarnel {
namespace {

using test::HttpsServer;

std::vector<std::string> hosts_and(std::string extra) {
  auto hosts = test::default_hosts();
  hosts.push_back(std::move(extra));
  return hosts;
}

// Redirects of every redirect status to every form of a private target are refused before the
// target is asked; a 3xx that is no redirect is the answer, and its Location is never asked.
TEST(TransferPolicy, OnlyRedirectStatusesAreFollowedAndNeverIntoPrivateAddresses) {
  HttpsServer server(hosts_and("rebind.test"));
  auto port = std::to_string(server.port());
  server.serve_bytes("/local", "local answer");
  auto client = http::make_client(
      {.connect_to = server.connect_to(), .ca_file = server.ca_file(), .resolve = {"rebind.test:" + port + ":127.0.0.1"}});
  const std::vector<std::string> targets = {"https://127.0.0.1:" + port + "/local", "https://10.0.0.8/local",
                                            "https://[::1]:" + port + "/local",
                                            "https://[::ffff:7f00:1]:" + port + "/local",
                                            "https://localhost:" + port + "/local",
                                            "https://rebind.test:" + port + "/local"};
  int n = 0;
  for (int status : {301, 302, 303, 307, 308}) {
    for (const auto& target : targets) {
      auto path = "/r" + std::to_string(++n);
      server.serve_redirect(path, target, status);
      auto refused = client->send({.url = "https://libraries.minecraft.net" + path});
      ASSERT_FALSE(refused) << status << " " << target;
      EXPECT_EQ(refused.error().rfind("redirect to a private address refused: https://", 0), 0u) << refused.error();
    }
  }
  for (int status : {300, 304, 305, 306, 399}) {
    auto path = "/s" + std::to_string(status);
    server.on_get(path, [&, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", "https://127.0.0.1:" + port + "/local");
      if (status != 304) res.set_content("the 3xx's own body", "text/plain");
    });
    auto answered = client->send({.url = "https://libraries.minecraft.net" + path});
    ASSERT_TRUE(answered) << status << ": " << answered.error();
    EXPECT_EQ(answered->status, status);
    EXPECT_EQ(answered->body, status == 304 ? "" : "the 3xx's own body");
    EXPECT_EQ(answered->final_url, "https://libraries.minecraft.net" + path);
  }
  EXPECT_EQ(server.request_count("/local"), 0u);
}

TEST(TransferPolicy, RedirectsRewriteThePostAsTheFetchStandardSays) {
  HttpsServer server;
  server.on_post("/moved", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.get_param_value("status"));
    res.set_header("Location", "https://piston-data.mojang.com/echo");
  });
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + "|" + req.body + "|" + req.get_header_value("Content-Type") + "|" +
                        req.get_header_value("Authorization"),
                    "text/plain");
  };
  server.on_get("/echo", echo);
  server.on_post("/echo", echo);
  auto client = test::make_test_client(server);
  for (auto [status, expected] : std::vector<std::pair<int, std::string>>{
           {301, "GET|||"}, {302, "GET|||"}, {303, "GET|||"}, {307, "POST|a=1|text/plain|"}, {308, "POST|a=1|text/plain|"}}) {
    auto answer = client->send({.method = "POST",
                                .url = "https://libraries.minecraft.net/moved?status=" + std::to_string(status),
                                .headers = {{"Content-Type", "text/plain"}, {"Authorization", "Bearer x"}},
                                .body = "a=1"});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->body, expected) << status;  // the other origin never sees the credentials
  }
}

TEST(TransferPolicy, AtMostTenRedirectsInARow) {
  HttpsServer server;
  for (int i = 0; i < 11; ++i) server.serve_redirect("/hop" + std::to_string(i), "/hop" + std::to_string(i + 1));
  server.serve_bytes("/hop10", "after ten");
  server.serve_bytes("/hop11", "after eleven");
  auto client = test::make_test_client(server);
  auto ten = client->send({.url = "https://libraries.minecraft.net/hop0"});
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->body, "after ten");
  server.serve_redirect("/hop10", "/hop11");
  EXPECT_EQ(client->send({.url = "https://libraries.minecraft.net/hop0"}).error(), "too many redirects");
}

// Behind a player's proxy on loopback, as on a corporate network: the name rule holds at every
// hop, while the address connected to (the proxy's) says nothing about the target.
TEST(TransferPolicy, ThroughAProxyRedirectsBetweenPublicHostsWorkAndPrivateNamesAreRefused) {
  HttpsServer server(hosts_and("rebind.test"));
  auto port = std::to_string(server.port());
  server.serve_bytes("/file", "the file");
  server.serve_redirect("/302", "https://piston-data.mojang.com/file", 302);
  server.serve_redirect("/307", "https://piston-data.mojang.com/308", 307);
  server.serve_redirect("/308", "https://resources.download.minecraft.net/file", 308);
  server.serve_redirect("/to-literal", "https://127.0.0.1:" + port + "/file");
  server.serve_redirect("/to-mapped", "https://[::ffff:7f00:1]:" + port + "/file");
  server.serve_redirect("/to-direct-rebind", "https://rebind.test:" + port + "/file");
  test::ConnectProxy proxy({{"libraries.minecraft.net", server.port()},
                            {"piston-data.mojang.com", server.port()},
                            {"resources.download.minecraft.net", server.port()}});
  auto client = http::make_client({.ca_file = server.ca_file(),
                                   .resolve = {"rebind.test:" + port + ":127.0.0.1"},
                                   .proxy = {proxy.url(), "rebind.test"}});
  for (auto path : {"/file", "/302", "/307"}) {
    auto answer = client->send({.url = std::string("https://libraries.minecraft.net") + path});
    ASSERT_TRUE(answer) << path << ": " << answer.error();
    EXPECT_EQ(answer->body, "the file") << path;
  }
  EXPECT_EQ(client->send({.url = "https://libraries.minecraft.net/307"})->final_url,
            "https://resources.download.minecraft.net/file");
  for (auto path : {"/to-literal", "/to-mapped", "/to-direct-rebind"}) {
    auto refused = client->send({.url = std::string("https://libraries.minecraft.net") + path});
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().rfind("redirect to a private address refused: https://", 0), 0u) << refused.error();
  }
  for (const auto& tunnel : proxy.tunnels())
    EXPECT_TRUE(tunnel == "libraries.minecraft.net:443" || tunnel == "piston-data.mojang.com:443" ||
                tunnel == "resources.download.minecraft.net:443")
        << tunnel;
  auto requests = server.requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.host.starts_with("rebind"); }), 0);
}

TEST(TransferPolicy, ARequestWithoutBytesEndsAtTheStallLimit) {
  HttpsServer server;
  server.serve_silence("/silent");
  server.serve_stalled_body("/stalled", std::string(100000, 'x'), 1000);
  server.serve_slow("/slow", std::string(3000, 'z'), 1000, std::chrono::milliseconds(50));
  auto client = http::make_client(
      {.connect_to = server.connect_to(), .ca_file = server.ca_file(), .stall_limit = std::chrono::seconds(1)});
  EXPECT_EQ(client->send({.url = "https://libraries.minecraft.net/silent"}).error(), "no data received for 1 s");
  bool head_seen = false;
  auto stalled = client->send({.url = "https://libraries.minecraft.net/stalled",
                               .on_head = [&](long, const http::Headers&) { return head_seen = true; }});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "no data received for 1 s");
  EXPECT_TRUE(head_seen);
  EXPECT_TRUE(client->send({.url = "https://libraries.minecraft.net/slow"}));
}

// A port whose connections the kernel completes but nobody ever answers: the TLS handshake
// waits, and the connection attempt gives up at the connect limit.
TEST(TransferPolicy, AConnectionThatNeverCompletesGivesUpAtTheConnectLimit) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // never accepted
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  auto route = "x.example:443:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  auto client = http::make_client(
      {.connect_to = {route}, .ca_file = test::test_ca().cert_file.string(), .connect_limit = std::chrono::seconds(1)});
  auto answer = client->send({.url = "https://x.example/x"});
  ::close(listener);
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("time"), std::string::npos) << answer.error();  // "SSL connection timeout"
}

}  // namespace
}  // namespace tarnel
