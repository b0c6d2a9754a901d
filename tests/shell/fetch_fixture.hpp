#pragma once

// The fetch bridge's tests share one loopback HTTPS server with every route they use, a scope
// of the launcher's shape, and the bridge's options pointed at that server.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "plugins_support.hpp"
#include "shell/plugins/http_fetch.hpp"
#include "support/fixture.hpp"

namespace fetch_test {

using namespace tarnel;
using namespace tarnel::shell::plugins;
using plugins_test::LoopbackServer;

// The shape of the launcher's scope, with example hosts in place of the real services.
inline const std::vector<std::string> kScope = {
    "https://tarnel.test/*",         "https://*.tarnel.test/*",      "http://localhost:3100/*",
    "https://*/i/*",                 "http://localhost:*/i/*",       "https://*/api/play",
    "http://localhost:*/api/play",   "https://*/auth/launcher/*",    "http://localhost:*/auth/launcher/*",
    "https://api.modrinth.test/*",
};

// Each call compiles kScope afresh, so every options() gets its own scope.
inline FetchScope scope() { return *FetchScope::compile(kScope); }

class FetchTest : public ::testing::Test {
 protected:
  // gtest runs this before it constructs any test's fixture, so certs_ is already set when server_
  // is initialised from it.
  static void SetUpTestSuite() {
    certs_ = new plugins_test::Certificates(plugins_test::make_certificates(
        {"mc.example.org", "other.example.net", "tarnel.test", "api.modrinth.test", "cdn.modrinth.test"}));
  }
  static void TearDownTestSuite() { delete certs_; }

  void SetUp() override {
    auto& r = server_.routes();
    // The Host header is echoed back, so a test can see which name the bridge sent.
    r.Get("/i/x/manifest.json", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Served-By", "Fake");
      res.set_content("{\"id\":\"x\",\"host\":\"" + req.get_header_value("Host") + "\"}", "application/json");
    });
    // Status 201 with the method, Content-Type, X-Token and body joined by "|".
    r.Post("/auth/launcher/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content(req.method + "|" + req.get_header_value("Content-Type") + "|" +
                          req.get_header_value("X-Token") + "|" + req.body,
                      "text/plain");
    });
    // gzip_of compresses the body, and the Content-Encoding header is set by hand.
    r.Get("/i/gzip", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(gzip_of("hello gzip"), "text/plain");
    });
    r.Get("/i/br", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "br");
      res.set_content(brotli_of("hello brotli"), "text/plain");
    });
    // Echoes Authorization, so the redirect tests can see whether that header survived each hop.
    r.Get("/i/headers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("auth=" + req.get_header_value("Authorization"), "text/plain");
    });
    // The redirect routes cover a 303 from a POST, a cross-origin hop, a same-origin 307, a host
    // outside kScope, a downgrade to plain http, and a self loop.
    r.Post("/i/see-other", redirect(303, "/i/headers"));
    r.Get("/i/to-other-origin", redirect(302, "https://other.example.net/i/headers"));
    r.Get("/i/to-same-origin", redirect(307, "/i/headers"));
    r.Get("/i/to-outside", redirect(302, "https://cdn.modrinth.test/data/mod.jar"));
    r.Get("/i/to-plain-http", redirect(301, "http://mc.example.org/i/x/manifest.json"));
    r.Get("/i/loop", redirect(302, "/i/loop"));
    r.Get("/i/set-cookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=s3cr3t; Path=/; Max-Age=3600; Secure; HttpOnly");
      res.set_content("set", "text/plain");
    });
    // Sets a cookie named "c" plus the n parameter, with v as its value.
    r.Get("/i/numbered-cookie", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Set-Cookie", "c" + req.get_param_value("n") + "=" + req.get_param_value("v") +
                                       "; Path=/; Max-Age=3600; Secure");
      res.set_content("set", "text/plain");
    });
    r.Get("/i/cookie", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("cookie=" + req.get_header_value("Cookie"), "text/plain");
    });
    // Signals entry, then holds the response for up to 60 seconds until release_slow_ is set; each
    // promise can be satisfied and read only once, so one request per test.
    r.Get("/i/slow", [this](const httplib::Request&, httplib::Response& res) {
      slow_entered_.set_value();
      release_slow_.get_future().wait_for(std::chrono::seconds(60));
      res.set_content("late", "text/plain");
    });
    r.Get("/i/endless", [](const httplib::Request&, httplib::Response& res) {
      // Writes 64 KiB of '[' on every call and never ends the body.
      res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
        static const std::string block(64 * 1024, '[');
        return sink.write(block.data(), block.size());
      });
    });
    r.Get("/i/stalled", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        // After one '[' the route sends nothing, sleeping 50 ms per call, and keeps the connection
        // open for as long as the sink is writable.
        if (offset == 0) return sink.write("[", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // then nothing, while the client stays
        return sink.is_writable();
      });
    });
    r.Get("/i/to-loopback", [this](const httplib::Request& req, httplib::Response& res) {
      // Built per request because port_ is known only after start.
      redirect(302, "http://localhost:" + std::to_string(port_) + "/i/x/manifest.json")(req, res);
    });
    // Enough workers for every connection of the concurrent tests at once.
    r.new_task_queue = [] { return new httplib::ThreadPool(96); };
    // start returns the port the server listens on, which the redirect and options() rely on.
    port_ = server_.start();
  }

  // A route that answers `status` with `location`.
  static httplib::Server::Handler redirect(int status, std::string location) {
    return [status, location = std::move(location)](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", location);
    };
  }

  // An empty jar path is the default.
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
    tarnel::test::ScratchFolder tmp;
    tarnel::test::write_file(tmp / "in", text);
    // Compresses through the gzip command in a scratch folder and expects exit status 0.
    auto command = "gzip -c '" + (tmp / "in").string() + "' > '" + (tmp / "out").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return tarnel::test::read_file(tmp / "out");
  }
  static std::string brotli_of(const std::string& text) {
    // The buffer is sized to the largest possible output; size goes in as its capacity and comes
    // back as the bytes written.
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
  // The body is read from answer.rid with an argument of 3 per call; after 1000 reads without done
  // it gives up with "body never ended".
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

  static inline plugins_test::Certificates* certs_ = nullptr;
  LoopbackServer server_{certs_};
  int port_ = 0;
  // slow_entered_ tells a test the slow route was reached, and release_slow_ lets it answer.
  std::promise<void> slow_entered_, release_slow_;
};

}  // namespace fetch_test
