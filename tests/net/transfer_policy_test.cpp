// The shared client's redirects, private-address rule, proxy and time limits.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>

#include "net/http_client.hpp"
#include "support/closed_port.hpp"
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

// The launcher's locale: GTK sets it from the environment at start-up, and libcurl's own IDN
// conversion of a host name follows it.
class LauncherLocale {
 public:
  LauncherLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    if (!std::setlocale(LC_ALL, "C.UTF-8")) throw std::runtime_error("no C.UTF-8 locale");
  }
  ~LauncherLocale() { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

// Forms of loopback and private hosts that are not ASCII: fullwidth letters and digits and
// ideographic full stops, which IDNA turns into "localhost", "127.0.0.1" and "10.1.2.3".
std::vector<std::string> unicode_private_hosts(const std::string& port) {
  return {"\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94:" + port,
          "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.\xEF\xBC\x90.\xEF\xBC\x90.\xEF\xBC\x91:" + port,
          "127\xE3\x80\x82" "0\xE3\x80\x82" "0\xE3\x80\x82" "1:" + port,
          "\xEF\xBC\x91\xEF\xBC\x90.\xEF\xBC\x91.\xEF\xBC\x92.\xEF\xBC\x93"};
}

// Redirects of every redirect status to every form of a private target are refused before the
// target is asked; a 3xx that is no redirect is the answer, and its Location is never asked.
// The private addresses named go to a closed loopback port, so a client that wrongly connects
// there fails at once.
TEST(TransferPolicy, OnlyRedirectStatusesAreFollowedAndNeverIntoPrivateAddresses) {
  LauncherLocale locale;
  HttpsServer server(hosts_and("rebind.test"));
  auto port = std::to_string(server.port());
  server.serve_bytes("/local", "local answer");
  test::ClosedPort closed;
  auto routes = server.connect_to();
  routes.push_back(closed.route("10.0.0.8"));
  routes.push_back(closed.route("10.1.2.3"));
  auto client = http::make_client(
      {.connect_to = routes, .ca_file = server.ca_file(), .resolve = {"rebind.test:" + port + ":127.0.0.1"}});
  std::vector<std::string> targets = {"https://127.0.0.1:" + port + "/local", "https://10.0.0.8/local",
                                      "https://[::1]:" + port + "/local",
                                      "https://[::ffff:7f00:1]:" + port + "/local",
                                      "https://localhost:" + port + "/local",
                                      "https://rebind.test:" + port + "/local"};
  for (const auto& host : unicode_private_hosts(port)) targets.push_back("https://" + host + "/local");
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
  // A host the URL standard's IDNA cannot convert is refused, whatever libcurl would make of it.
  const std::string unconvertible = "https://a\xC2\x80" "b.example/local";
  server.serve_redirect("/r-unconvertible", unconvertible);
  EXPECT_EQ(client->send({.url = "https://libraries.minecraft.net/r-unconvertible"}).error(),
            "invalid redirect location: " + unconvertible);
  EXPECT_EQ(client->send({.url = unconvertible}).error(), "invalid host in URL: https://a%C2%80b.example/local");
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

// A server's Location is echoed cut, as every echo is: a long one gives no answer as long.
TEST(TransferPolicy, ARefusedRedirectEchoesItsLocationCut) {
  HttpsServer server;
  auto port = std::to_string(server.port());
  const std::string tail(60000, 'x');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://a\xC2\x80" "b.example/" + tail, "invalid redirect location: https://a\xC2\x80" "b.example/xxx"},
      {"https://127.0.0.1:" + port + "/" + tail, "redirect to a private address refused: https://127.0.0.1:" + port + "/xxx"},
  };
  auto client = http::make_client({.connect_to = server.connect_to(), .ca_file = server.ca_file()});
  int n = 0;
  for (const auto& [location, start] : cases) {
    auto path = "/long" + std::to_string(++n);
    server.serve_redirect(path, location);
    auto refused = client->send({.url = "https://libraries.minecraft.net" + path});
    ASSERT_FALSE(refused) << start;
    EXPECT_EQ(refused.error().rfind(start, 0), 0u) << refused.error().substr(0, 300);
    EXPECT_LT(refused.error().size(), 300u) << start;
    EXPECT_TRUE(refused.error().ends_with("x\u2026")) << start;
  }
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
  LauncherLocale locale;
  HttpsServer server(hosts_and("rebind.test"));
  auto port = std::to_string(server.port());
  server.serve_bytes("/file", "the file");
  server.serve_redirect("/302", "https://piston-data.mojang.com/file", 302);
  server.serve_redirect("/307", "https://piston-data.mojang.com/308", 307);
  server.serve_redirect("/308", "https://resources.download.minecraft.net/file", 308);
  server.serve_redirect("/to-literal", "https://127.0.0.1:" + port + "/file");
  server.serve_redirect("/to-mapped", "https://[::ffff:7f00:1]:" + port + "/file");
  server.serve_redirect("/to-direct-rebind", "https://rebind.test:" + port + "/file");
  std::vector<std::string> refused_paths = {"/to-literal", "/to-mapped", "/to-direct-rebind"};
  for (const auto& host : unicode_private_hosts(port)) {
    refused_paths.push_back("/to-unicode" + std::to_string(refused_paths.size()));
    server.serve_redirect(refused_paths.back(), "https://" + host + "/file");
  }
  // The proxy resolves names itself: "localhost" and 127.0.0.1 would be this machine's server.
  test::ConnectProxy proxy({{"libraries.minecraft.net", server.port()},
                            {"piston-data.mojang.com", server.port()},
                            {"resources.download.minecraft.net", server.port()},
                            {"localhost", server.port()},
                            {"127.0.0.1", server.port()}});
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
  for (const auto& path : refused_paths) {
    auto refused = client->send({.url = "https://libraries.minecraft.net" + path});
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

// A loopback port whose connections the kernel completes but nobody ever accepts or answers.
class UnansweredPort {
 public:
  UnansweredPort() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("no loopback port to listen on");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~UnansweredPort() { ::close(listener_); }
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  int port() const { return port_; }

 private:
  int listener_;
  int port_ = 0;
};

// The TLS handshake with a port nobody answers waits, and the connection attempt gives up at
// the connect limit.
TEST(TransferPolicy, AConnectionThatNeverCompletesGivesUpAtTheConnectLimit) {
  UnansweredPort silent;
  auto route = "x.example:443:127.0.0.1:" + std::to_string(silent.port());
  const auto limit = std::chrono::seconds(1);
  auto client = http::make_client(
      {.connect_to = {route}, .ca_file = test::test_ca().cert_file.string(), .connect_limit = limit});
  auto started = std::chrono::steady_clock::now();
  auto answer = client->send({.url = "https://x.example/x"});
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("time"), std::string::npos) << answer.error();  // "SSL connection timeout"
  // At the shortened limit: room for a loaded machine, yet well below the 30 s of the default.
  EXPECT_GE(elapsed, limit);
  EXPECT_LT(elapsed, 15 * limit) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
}

// A proxy that knows only Digest, as on a domain network: the player's credentials get through,
// a password with "@" and ":" in it too, written raw or percent-encoded; wrong ones are said to
// be the proxy's refusal.
TEST(TransferPolicy, AProxyAskingForDigestGetsItAndRefusedCredentialsAreNamedAsTheProxys) {
  HttpsServer server;
  server.serve_bytes("/file", "the file");
  test::ConnectProxy proxy({{"libraries.minecraft.net", server.port()}});
  proxy.require_digest("player2", "p@ss:w0rd");
  auto at = "@127.0.0.1:" + std::to_string(proxy.port());
  for (const auto& written : {"http://player2:p@ss:w0rd" + at, "http://player2:p%40ss%3Aw0rd" + at}) {
    auto client = http::make_client({.ca_file = server.ca_file(), .proxy = {written, ""}});
    auto answer = client->send({.url = "https://libraries.minecraft.net/file"});
    ASSERT_TRUE(answer) << written << ": " << answer.error();
    EXPECT_EQ(answer->body, "the file");
  }
  auto wrong = http::make_client({.ca_file = server.ca_file(), .proxy = {"http://player2:wr0ng" + at, ""}});
  EXPECT_EQ(wrong->send({.url = "https://libraries.minecraft.net/file"}).error(),
            "proxy 127.0.0.1:" + std::to_string(proxy.port()) + " refused the credentials (407)");
  // A setting without credentials is asked for them, which is not a refusal of any.
  auto none = http::make_client({.ca_file = server.ca_file(), .proxy = {"http://127.0.0.1:" + std::to_string(proxy.port()), ""}});
  EXPECT_EQ(none->send({.url = "https://libraries.minecraft.net/file"}).error(),
            "proxy 127.0.0.1:" + std::to_string(proxy.port()) + " asks for credentials (407)");
  EXPECT_EQ(server.request_count("/file"), 2u);
}

// A proxy whose handshake never completes (an HTTP proxy's port given as a SOCKS or an https
// proxy: its connections are completed by the kernel, and nobody ever answers) is named when
// the connect limit ends the attempt.
TEST(TransferPolicy, AProxyHandshakeThatNeverCompletesNamesTheProxy) {
  UnansweredPort silent;
  auto name = "127.0.0.1:" + std::to_string(silent.port());
  for (std::string scheme : {"socks5", "socks5h", "socks4", "https", "http"}) {
    auto client = http::make_client({.ca_file = test::test_ca().cert_file.string(),
                                     .proxy = {scheme + "://player2:s3cr3t@" + name, ""},
                                     .connect_limit = std::chrono::seconds(1)});
    auto failed = client->send({.url = "https://libraries.minecraft.net/x"});
    ASSERT_FALSE(failed) << scheme;
    EXPECT_EQ(failed.error().rfind("proxy " + name + ": ", 0), 0u) << scheme << ": " << failed.error();
    EXPECT_EQ(failed.error().find("s3cr3t"), std::string::npos) << failed.error();
  }
}

// A failure at the proxy names the proxy, and no answer holds the setting's password, also when
// the setting is no usable proxy URL.
TEST(TransferPolicy, FailuresAtTheProxyNameItAndNeverItsPassword) {
  HttpsServer server;
  test::ClosedPort down;
  test::ConnectProxy plain({{"libraries.minecraft.net", server.port()}});
  auto down_name = "127.0.0.1:" + std::to_string(down.port());
  auto plain_name = "127.0.0.1:" + std::to_string(plain.port());
  const std::string unusable = "proxy setting https_proxy is not a usable proxy URL";
  struct Case {
    std::string written, error;
    bool whole = true;  // else the error begins with it
  };
  const std::vector<Case> cases = {
      {"http://player2:p@ss:w0rd@" + down_name, "proxy " + down_name + ": could not connect"},
      {"socks5h://player2:p@ss:w0rd@" + down_name, "proxy " + down_name + ": could not connect"},
      {"https://player2:p@ss:w0rd@" + plain_name, "proxy " + plain_name + ": ", false},  // plain, not TLS
      {"htp://player2:p@ss:w0rd@127.0.0.1:3129", unusable},
      {"http://player2:p@ss:w0rd@127.0.0.1:70000", unusable},
      {"http://player2:p@ss w0rd@127.0.0.1:3129:", unusable},
  };
  for (const auto& c : cases) {
    auto client = http::make_client({.ca_file = server.ca_file(), .proxy = {c.written, ""}});
    auto failed = client->send({.url = "https://libraries.minecraft.net/x"});
    ASSERT_FALSE(failed) << c.written;
    if (c.whole) EXPECT_EQ(failed.error(), c.error) << c.written;
    else EXPECT_EQ(failed.error().rfind(c.error, 0), 0u) << failed.error();
    EXPECT_EQ(failed.error().find("w0rd"), std::string::npos) << failed.error();
  }
}

}  // namespace
}  // namespace tarnel
