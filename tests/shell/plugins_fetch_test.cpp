#include <brotli/encode.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include "plugins_support.hpp"
#include "shell/plugins/http_fetch.hpp"

using namespace tarnel;
using namespace tarnel::shell::plugins;
using plugins_test::LoopbackServer;

namespace {

// The shape of the launcher's scope, with example hosts in place of the real services.
const std::vector<std::string> kScope = {
    "https://tarnel.test/*",         "https://*.tarnel.test/*",      "http://localhost:3100/*",
    "https://*/i/*",                 "http://localhost:*/i/*",       "https://*/api/play",
    "http://localhost:*/api/play",   "https://*/auth/launcher/*",    "http://localhost:*/auth/launcher/*",
    "https://api.modrinth.test/*",
};

FetchScope scope() { return *FetchScope::compile(kScope); }

class FetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new plugins_test::TempDir();
    certs_ = new plugins_test::Certificates(plugins_test::make_certificates(
        dir_->path(), {"mc.example.org", "other.example.net", "tarnel.test", "api.modrinth.test", "cdn.modrinth.test"}));
  }
  static void TearDownTestSuite() {
    delete certs_;
    delete dir_;
  }

  void SetUp() override {
    auto& r = server_.routes();
    r.Get("/i/x/manifest.json", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Served-By", "Fake");
      res.set_content("{\"id\":\"x\",\"host\":\"" + req.get_header_value("Host") + "\"}", "application/json");
    });
    r.Post("/auth/launcher/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content(req.method + "|" + req.get_header_value("Content-Type") + "|" +
                          req.get_header_value("X-Token") + "|" + req.body,
                      "text/plain");
    });
    r.Get("/i/gzip", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(gzip_of("hello gzip"), "text/plain");
    });
    r.Get("/i/br", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "br");
      res.set_content(brotli_of("hello brotli"), "text/plain");
    });
    r.Get("/i/headers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("auth=" + req.get_header_value("Authorization"), "text/plain");
    });
    r.Post("/i/see-other", [](const httplib::Request&, httplib::Response& res) {
      res.status = 303;
      res.set_header("Location", "/i/headers");
    });
    r.Get("/i/to-other-origin", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "https://other.example.net/i/headers");
    });
    r.Get("/i/to-same-origin", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "/i/headers");
    });
    r.Get("/i/to-outside", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "https://cdn.modrinth.test/data/mod.jar");
    });
    r.Get("/i/to-plain-http", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", "http://mc.example.org/i/x/manifest.json");
    });
    r.Get("/i/loop", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/i/loop");
    });
    r.Get("/i/set-cookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=s3cr3t; Path=/; Max-Age=3600; Secure; HttpOnly");
      res.set_content("set", "text/plain");
    });
    r.Get("/i/numbered-cookie", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Set-Cookie", "c" + req.get_param_value("n") + "=" + req.get_param_value("v") +
                                       "; Path=/; Max-Age=3600; Secure");
      res.set_content("set", "text/plain");
    });
    r.Get("/i/cookie", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("cookie=" + req.get_header_value("Cookie"), "text/plain");
    });
    r.Get("/i/slow", [this](const httplib::Request&, httplib::Response& res) {
      slow_entered_.set_value();
      release_slow_.get_future().wait_for(std::chrono::seconds(60));
      res.set_content("late", "text/plain");
    });
    r.Get("/i/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
        static const std::string block(64 * 1024, '[');
        return sink.write(block.data(), block.size());
      });
    });
    r.Get("/i/stalled", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("[", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // then nothing, while the client stays
        return sink.is_writable();
      });
    });
    r.Get("/i/to-loopback", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "http://localhost:" + std::to_string(port_) + "/i/x/manifest.json");
    });
    // Enough workers for every connection of the concurrent tests at once.
    r.new_task_queue = [] { return new httplib::ThreadPool(96); };
    port_ = server_.start();
  }

  FetchOptions options(std::filesystem::path jar = {}) {
    FetchOptions o;
    o.scope = scope();
    o.cookie_jar = std::move(jar);
    o.user_agent = "tarnel-test/1";
    auto p = std::to_string(port_);
    for (auto host : {"mc.example.org", "other.example.net", "cdn.modrinth.test", "tarnel.test"})
      o.connect_to.push_back(std::string(host) + ":443:127.0.0.1:" + p);
    o.ca_file = certs_->ca.string();
    return o;
  }

  std::string base(const std::string& host = "mc.example.org") {
    return "https://" + host;
  }

  static std::string gzip_of(const std::string& text) {
    plugins_test::TempDir tmp;
    plugins_test::write_text(tmp / "in", text);
    auto command = "gzip -c '" + (tmp / "in").string() + "' > '" + (tmp / "out").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return plugins_test::read_text(tmp / "out");
  }
  static std::string brotli_of(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
  }

  // Creates, sends and reads the whole body of one request.
  struct Full {
    FetchAnswer answer;
    std::string body;
  };
  static Result<Full> fetch_all(FetchBridge& bridge, FetchRequest request) {
    TARNEL_TRY(rid, bridge.create(std::move(request)));
    TARNEL_TRY(answer, bridge.send(rid));
    Full full{answer, {}};
    for (int i = 0; i < 1000; ++i) {
      TARNEL_TRY(chunk, bridge.read_body(answer.rid, 3));
      full.body += chunk.data;
      if (chunk.done) return full;
    }
    return std::unexpected(std::string("body never ended"));
  }

  static inline plugins_test::TempDir* dir_ = nullptr;
  static inline plugins_test::Certificates* certs_ = nullptr;
  LoopbackServer server_{certs_};
  int port_ = 0;
  std::promise<void> slow_entered_, release_slow_;
};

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

TEST(FetchScopeTest, PlainHttpToOtherHostsIsRefusedEvenWhenAPatternListsIt) {
  FetchBridge bridge(FetchOptions{*FetchScope::compile({"http://*:*/*"}, {})});
  EXPECT_TRUE(bridge.create(FetchRequest{"GET", "http://localhost:8080/x"}));
  EXPECT_FALSE(bridge.create(FetchRequest{"GET", "http://example.org/x"}));
}

TEST(FetchScopeTest, DeniedPatternsWin) {
  FetchBridge bridge(FetchOptions{*FetchScope::compile({"https://*/*"}, {"https://evil.example/*"})});
  EXPECT_TRUE(bridge.create(FetchRequest{"GET", "https://good.example/x"}));
  EXPECT_FALSE(bridge.create(FetchRequest{"GET", "https://evil.example/x"}));
}

TEST(FetchScopeTest, RefusesHeaderInjectionAndBadMethods) {
  FetchBridge bridge(FetchOptions{scope()});
  auto url = "https://mc.example.org/i/x";
  EXPECT_EQ(bridge.create(FetchRequest{"GET", url, {{"X-A", "1\r\nX-B: 2"}}}).error(), "invalid header: X-A");
  EXPECT_EQ(bridge.create(FetchRequest{"GET", url, {{"Bad Name", "1"}}}).error(), "invalid header: Bad Name");
  EXPECT_EQ(bridge.create(FetchRequest{"GET /x HTTP/1.1", url}).error(), "invalid http method: GET /x HTTP/1.1");
  EXPECT_EQ(bridge.create(FetchRequest{"CONNECT", url}).error(), "invalid http method: CONNECT");
}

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
  auto full = fetch_all(bridge, FetchRequest{"post", base() + "/auth/launcher/echo", {{"X-Token", "t1"}}, "a=b&c"});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->answer.status, 201);
  EXPECT_EQ(full->body, "POST||t1|a=b&c");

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

TEST_F(FetchTest, SeeOtherTurnsAPostIntoAGet) {
  FetchBridge bridge(options());
  auto full = fetch_all(bridge, FetchRequest{"POST", base() + "/i/see-other", {}, "payload"});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->answer.status, 200);
  EXPECT_EQ(full->answer.url, base() + "/i/headers");
}

TEST_F(FetchTest, ManualRedirectModeAnswersTheRedirectItself) {
  FetchBridge bridge(options());
  FetchRequest request{"GET", base() + "/i/to-outside"};
  request.max_redirections = 0;
  auto full = fetch_all(bridge, request);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->answer.status, 302);
}

TEST_F(FetchTest, CookiesAreSentAgainAndSurviveANewBridgeThroughAPrivateJar) {
  plugins_test::TempDir data;
  auto jar = data.path() / "io.example.App" / ".cookies";
  {
    FetchBridge bridge(options(jar));
    ASSERT_TRUE(fetch_all(bridge, FetchRequest{"GET", base() + "/i/set-cookie"}));
    EXPECT_EQ(fetch_all(bridge, FetchRequest{"GET", base() + "/i/cookie"})->body, "cookie=session=s3cr3t");
  }
  struct stat st{};
  ASSERT_EQ(::stat(jar.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(jar.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const auto& e : std::filesystem::directory_iterator(jar.parent_path()))
    EXPECT_EQ(e.path().filename(), ".cookies") << "temporary file left behind";

  FetchBridge restarted(options(jar));
  EXPECT_EQ(fetch_all(restarted, FetchRequest{"GET", base() + "/i/cookie"})->body, "cookie=session=s3cr3t");
  // The jar is per origin: another host gets nothing.
  EXPECT_EQ(fetch_all(restarted, FetchRequest{"GET", base("other.example.net") + "/i/cookie"})->body, "cookie=");
}

// Transfers that run at the same time share no libcurl connection cache or cookie engine; the
// cookies they set all reach the one jar, and none is lost to a transfer that ran beside it.
TEST_F(FetchTest, SixtyFourConcurrentFetchesKeepEveryCookie) {
  plugins_test::TempDir data;
  auto jar = data.path() / "io.example.App" / ".cookies";
  constexpr int kParallel = 64;
  constexpr int kRounds = 12;
  FetchBridge bridge(options(jar));
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < kParallel; ++n) {
      threads.emplace_back([&, n] {
        auto url = base() + "/i/numbered-cookie?n=" + std::to_string(n) + "&v=" + std::to_string(round);
        auto full = fetch_all(bridge, FetchRequest{"GET", url});
        if (!full || full->answer.status != 200) ++failures;
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(failures, 0) << "round " << round;
    auto sent = fetch_all(bridge, FetchRequest{"GET", base() + "/i/cookie"});
    ASSERT_TRUE(sent) << sent.error();
    for (int n = 0; n < kParallel; ++n) {
      auto cookie = "c" + std::to_string(n) + "=" + std::to_string(round);
      EXPECT_NE(("; " + sent->body.substr(7) + ";").find("; " + cookie + ";"), std::string::npos)
          << "round " << round << ": " << cookie << " lost";
    }
  }
  auto saved = plugins_test::read_text(jar);
  for (int n = 0; n < kParallel; ++n)
    EXPECT_NE(saved.find("\tc" + std::to_string(n) + "\t" + std::to_string(kRounds - 1) + "\n"), std::string::npos) << n;
}

// A remote answer can neither fill memory nor hold a request forever.
TEST_F(FetchTest, BodiesAreBoundedAndAnAnswerWithoutBytesEnds) {
  auto bounded = options();
  bounded.max_body_bytes = 1 << 20;
  FetchBridge bridge(bounded);
  auto endless = fetch_all(bridge, {"GET", base() + "/i/endless"});
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), "response body too large");
  auto fine = fetch_all(bridge, {"GET", base() + "/i/x/manifest.json"});
  ASSERT_TRUE(fine) << fine.error();

  auto impatient = options();
  impatient.idle_limit = std::chrono::seconds(1);
  FetchBridge waiting(impatient);
  auto stalled = fetch_all(waiting, {"GET", base() + "/i/stalled"});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "error sending request: no data received for 1 s");
}

TEST_F(FetchTest, ARedirectFromAPublicHostToLoopbackIsRefused) {
  FetchBridge bridge(options());
  auto refused = fetch_all(bridge, {"GET", base() + "/i/to-loopback"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "redirect to a private address refused: http://localhost:" + std::to_string(port_) + "/i/x/manifest.json");
}

TEST_F(FetchTest, CancelAbortsARequestInFlight) {
  FetchBridge bridge(options());
  auto rid = bridge.create(FetchRequest{"GET", base() + "/i/slow"});
  ASSERT_TRUE(rid);
  auto sent = std::async(std::launch::async, [&] { return bridge.send(*rid); });
  ASSERT_EQ(slow_entered_.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  bridge.cancel(*rid);
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto result = sent.get();
  release_slow_.set_value();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "request canceled");
  EXPECT_EQ(bridge.read_body(*rid).error(), "invalid response id");
}

TEST_F(FetchTest, CancelBeforeSendAndCancelBody) {
  FetchBridge bridge(options());
  auto rid = bridge.create(FetchRequest{"GET", base() + "/i/x/manifest.json"});
  bridge.cancel(*rid);
  EXPECT_EQ(bridge.send(*rid).error(), "request canceled");

  auto second = bridge.create(FetchRequest{"GET", base() + "/i/x/manifest.json"});
  auto answer = bridge.send(*second);
  ASSERT_TRUE(answer);
  bridge.cancel_body(answer->rid);
  EXPECT_FALSE(bridge.read_body(answer->rid));
}

TEST_F(FetchTest, UntrustedCertificatesAreRefused) {
  auto o = options();
  o.ca_file.clear();  // the system's anchors do not know the throwaway CA
  FetchBridge bridge(o);
  auto full = fetch_all(bridge, FetchRequest{"GET", base() + "/i/x/manifest.json"});
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().starts_with("error sending request: ")) << full.error();
}

TEST_F(FetchTest, CommandsSpeakTheBridgeShapes) {
  FetchBridge bridge(options());
  CallPayload payload;
  payload.object = {{"clientConfig",
                     {{"method", "POST"},
                      {"url", base() + "/auth/launcher/echo"},
                      {"headers", Json::array({Json::array({"X-Token", "z"})})},
                      {"data", "aGk="}}}};
  auto rid = bridge.fetch_command(Args("plugin:http|fetch", payload));
  ASSERT_TRUE(rid) << rid.error();
  auto sent = bridge.send_command(Args("plugin:http|fetch_send", CallPayload{{{"rid", *rid}}}));
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ((*sent)["status"], 201);
  EXPECT_EQ((*sent)["statusText"], "Created");
  auto body = bridge.read_body_command(Args("plugin:http|fetch_read_body", CallPayload{{{"rid", (*sent)["rid"]}}}));
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ((*body)["data"], "UE9TVHx8enxoaQ==");  // "POST||z|hi"
  EXPECT_EQ((*body)["done"], true);

  auto missing = bridge.fetch_command(Args("plugin:http|fetch", CallPayload{}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `clientConfig` for command `plugin:http|fetch`: command plugin:http|fetch missing required key clientConfig");
}

}  // namespace
