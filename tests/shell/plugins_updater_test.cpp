/*
 * Tests the updater end to end against loopback servers. Version precedence and minisign
 * verification are first checked as plain functions. The fixture then serves a JSON feed and a
 * package over HTTPS, signed by the suite's throwaway CA, and routes the test host names to
 * loopback. Each fixture test builds an Updater or UpdaterPlugin from options(), which holds the
 * fixture's client, the signer's key and a scratch launcher, and checks what check, download and
 * install return and what is left on disk. Later tests bring their own HttpsServer, proxy or
 * client to exercise redirects, stalls and private targets.
 */
#include <sys/stat.h>

#include "core/base64.hpp"
#include "plugins_support.hpp"
#include "shell/plugins/updater.hpp"
#include "support/connect_proxy.hpp"
#include "support/update_signer.hpp"

using namespace tarnel;
using namespace tarnel::shell::plugins;
using tarnel::test::UpdateSigner;

namespace {

// The array is in strictly rising precedence. For example, beta.2 < beta.11 shows numeric
// identifiers compare as numbers, and alpha < alpha.1 shows that a shorter pre-release with an
// equal prefix ranks lower.
TEST(SemVerTest, PrecedenceFollowsSemanticVersioning) {
  const char* ordered[] = {"0.80.9",          "0.81.0-alpha",    "0.81.0-alpha.1", "0.81.0-alpha.beta",
                           "0.81.0-beta",     "0.81.0-beta.2",   "0.81.0-beta.11", "0.81.0-rc.1",
                           "0.81.0",          "0.81.1",          "0.82.0",         "1.0.0"};
  // The i + 1 bound keeps the pair in range: 12 entries give 11 adjacent pairs, and each pair is
  // checked in both directions.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_release_version(ordered[i]), b = parse_release_version(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(compare_precedence(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compare_precedence(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  // Both a leading 'v' and '+build' metadata are accepted by the parser, and the metadata is
  // ignored in precedence, so the comparison gives 0.
  EXPECT_EQ(compare_precedence(*parse_release_version("v0.81.0+build.7"), *parse_release_version("0.81.0")), 0);
  // The rejected inputs cover two components, a leading zero, an empty pre-release, a numeric
  // pre-release identifier with a leading zero, non-numbers, an empty string and four components.
  for (auto bad : {"0.81", "01.0.0", "1.0.0-", "1.0.0-01", "x.y.z", "", "1.0.0.0"})
    EXPECT_FALSE(parse_release_version(bad)) << bad;
}

TEST(MinisignTest, AcceptsOnlyTheKeysIntactSignature) {
  UpdateSigner signer, stranger;
  // public_key_config() yields the text this parser takes; on failure, the error is printed.
  auto key = parse_minisign_public_key(signer.public_key_config());
  ASSERT_TRUE(key) << key.error();
  const std::string data = "#!/bin/sh\necho new launcher\n";

  EXPECT_EQ(verify_minisign(*key, signer.signature(data), data).value(),
            "timestamp:1766000000\tversion:0.82.0\tfile:tarnel-launcher");
  // The same signature is accepted raw or Base64-encoded, and also in the non-prehashed form.
  EXPECT_TRUE(verify_minisign(*key, base64_encode(signer.signature(data)), data)) << "Base64 form";
  EXPECT_TRUE(verify_minisign(*key, signer.signature(data, {.prehashed = false}), data)) << "legacy Ed form";

  // Error texts differ by cause. A stranger's signature that reuses the signer's key id gets past
  // the id check and fails verification, so a matching id alone never passes.
  struct Case {
    std::string name, signature, data, error;
  } cases[] = {
      {"altered bytes", signer.signature(data), data + " ", "update signature does not verify"},
      {"wrong key, same id", stranger.signature(data, {.key_id = signer.key_id()}), data, "update signature does not verify"},
      {"wrong key id", stranger.signature(data), data, "update signed with another key"},
      {"garbage", "not a signature", data, "invalid update signature"},
  };
  for (const auto& c : cases) {
    auto result = verify_minisign(*key, c.signature, c.data);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // The trusted comment is covered by the global signature.
  auto tampered = signer.signature(data);
  // Renaming one field of the comment leaves the data signature intact, so only the global
  // signature can reject it.
  tampered.replace(tampered.find("file:"), 5, "fyle:");
  EXPECT_EQ(verify_minisign(*key, tampered, data).error(), "update trusted comment does not verify");

  // Both an empty key and a Base64 key file whose key line is too short to be a key are refused.
  EXPECT_FALSE(parse_minisign_public_key(""));
  EXPECT_FALSE(parse_minisign_public_key(base64_encode("untrusted comment: x\nAAAA\n")));
}

class UpdaterTest : public ::testing::Test {
 protected:
  // The certificates are made once per suite. server_ is built from certs_ in every test, so it
  // depends on this having run first.
  static void SetUpTestSuite() {
    certs_ = new plugins_test::Certificates(plugins_test::make_certificates({"tarnel.test", "downloads.tarnel.test"}));
  }
  static void TearDownTestSuite() { delete certs_; }

  void SetUp() override {
    // Routes must be added before start. Both handlers read feed_ and package_ under mutex_,
    // because they run on the server thread while tests may call serve().
    server_.routes().Get("/download/launcher/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard g(mutex_);
      res.set_content(feed_.dump(), "application/json");
    });
    server_.routes().Get("/files/tarnel-launcher", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard g(mutex_);
      res.set_content(package_, "application/octet-stream");
    });
    port_ = server_.start();
    std::vector<std::string> routes;
    // Each entry maps host:443 to the loopback port, so the client connects locally while still
    // checking the certificate's DNS name against the throwaway CA.
    for (auto host : {"tarnel.test", "downloads.tarnel.test"})
      routes.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(port_));
    client_ = tarnel::http::make_client({routes, certs_->ca.string()});
    installed_ = work_ / "bin" / "tarnel-launcher";
    std::filesystem::create_directories(installed_.parent_path());
    // The launcher starts with known bytes and mode 0755, so tests can tell whether it was
    // replaced and whether its mode survived.
    tarnel::test::write_file(installed_, "old launcher");
    ::chmod(installed_.c_str(), 0755);
    // By default the fixture offers 0.82.0, which is newer than options()' 0.81.0, with a
    // correctly signed package.
    serve("0.82.0", "new launcher bytes", signer_.signature("new launcher bytes"));
  }

  // The feed and package are swapped under the same lock the handlers take, so the next request
  // sees the whole change.
  void serve(const std::string& version, const std::string& package, const std::string& signature) {
    std::lock_guard g(mutex_);
    package_ = package;
    // The signature is Base64-encoded into the feed. The only platform entry is linux-x86_64.
    feed_ = {{"version", version},
             {"notes", "Faster downloads."},
             {"pub_date", "2026-12-01T10:00:00Z"},
             {"platforms",
              {{"linux-x86_64", {{"url", "https://downloads.tarnel.test/files/tarnel-launcher"}, {"signature", base64_encode(signature)}}}}}};
  }

  // The client pointer is borrowed from client_, so these options must not outlive the fixture.
  UpdaterOptions options() {
    UpdaterOptions o;
    o.endpoint = "https://tarnel.test/download/launcher/latest.json";
    o.pubkey = signer_.public_key_config();
    o.current_version = "0.81.0";
    o.executable = installed_;
    o.client = client_.get();
    return o;
  }

  // Runs check then download_and_install through the plugin's commands, as the page does.
  CommandResult check_and_install(plugins_test::FakeHost& host) {
    UpdaterPlugin plugin(options());
    EXPECT_TRUE(plugin.setup(host));
    CommandTable table;
    plugin.commands(table);
    // check answers null when no update is offered, and otherwise an object whose rid names the
    // update in the host's resource table. That rid is passed on to download_and_install.
    auto offered = table.find("check")->run(Args("check", {}));
    if (!offered) return offered;
    // A null answer becomes an error, so callers see a single failed result type.
    if (offered->is_null()) return std::unexpected(std::string("no update offered"));
    return table.find("download_and_install")->run(Args("download_and_install", CallPayload{{{"rid", (*offered)["rid"]}}}));
  }

  // Listing the launcher's folder shows that an install, successful or failed, leaves no temporary
  // or backup file beside it.
  std::vector<std::string> folder_entries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(installed_.parent_path()))
      names.push_back(e.path().filename().string());
    return names;
  }

  // The member is static inline so that server_'s default initializer can read it.
  static inline plugins_test::Certificates* certs_ = nullptr;
  plugins_test::LoopbackServer server_{certs_};
  int port_ = 0;
  std::unique_ptr<tarnel::http::Client> client_;
  tarnel::test::ScratchFolder work_;
  std::filesystem::path installed_;
  UpdateSigner signer_;
  std::mutex mutex_;
  Json feed_;
  std::string package_;
};

TEST_F(UpdaterTest, CheckOffersOnlyANewerVersion) {
  Updater updater(options());
  auto offered = updater.check();
  ASSERT_TRUE(offered) << offered.error();
  ASSERT_TRUE(offered->has_value());
  EXPECT_EQ((*offered)->version, "0.82.0");
  EXPECT_EQ((*offered)->notes, "Faster downloads.");
  EXPECT_EQ((*offered)->date, "2026-12-01T10:00:00Z");

  // An equal version, an older one and a pre-release of the current one (0.81.0-rc.1 ranks below
  // 0.81.0) each give an empty optional, not an error.
  for (auto version : {"0.81.0", "0.80.5", "0.81.0-rc.1"}) {
    serve(version, "x", signer_.signature("x"));
    auto none = updater.check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_value()) << version;
  }
}

TEST_F(UpdaterTest, CheckRefusesPlainHttpEndpointsAndPackages) {
  auto o = options();
  o.endpoint = "http://localhost:1/download/launcher/latest.json";
  // The endpoint's http scheme is refused with its own message.
  EXPECT_EQ(Updater(o).check().error(), "update endpoint must use https");
  {
    std::lock_guard g(mutex_);
    // A plain-http package URL inside an otherwise valid feed fails the check itself, not only the
    // later download.
    feed_["platforms"]["linux-x86_64"]["url"] = "http://downloads.tarnel.test/files/tarnel-launcher";
  }
  EXPECT_EQ(Updater(options()).check().error(), "check for update: package url must use https");
}

TEST_F(UpdaterTest, ValidUpdateIsInstalledWithProgressEvents) {
  plugins_test::FakeHost host;
  auto installed = check_and_install(host);
  ASSERT_TRUE(installed) << installed.error();
  // The content is replaced, the mode stays 0755, and the folder holds only the launcher.
  EXPECT_EQ(tarnel::test::read_file(installed_), "new launcher bytes");
  struct stat st{};
  ASSERT_EQ(::stat(installed_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"tarnel-launcher"});

  auto events = host.events_named(std::string(kUpdaterProgressEvent));
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().second["event"], "Started");
  // 18 is the length of "new launcher bytes". The first event announces it, the middle events sum
  // their chunkLength to it, and the last event is Finished.
  EXPECT_EQ(events.front().second["data"]["contentLength"], 18);
  std::uint64_t received = 0;
  // Indexes 1 to size-2 are the Progress events, with Started and Finished excluded.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].second["event"], "Progress");
    received += events[i].second["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, 18u);
  EXPECT_EQ(events.back().second["event"], "Finished");
}

TEST_F(UpdaterTest, UpdatesThatDoNotVerifyChangeNothingOnDisk) {
  UpdateSigner stranger;
  struct Case {
    std::string name, package, signature, error;
  } cases[] = {
      {"wrong key", "evil", stranger.signature("evil", {.key_id = signer_.key_id()}), "update signature does not verify"},
      {"altered bytes", "new launcher bytes, altered", signer_.signature("new launcher bytes"),
       "update signature does not verify"},
      {"wrong key id", "evil", stranger.signature("evil"), "update signed with another key"},
  };
  // Inode and mtime are compared across all cases, so a rewrite or a rename-over would be caught
  // even if the bytes matched.
  struct stat before{};
  ASSERT_EQ(::stat(installed_.c_str(), &before), 0);
  for (const auto& c : cases) {
    // Each case serves a fresh feed and a host, so no update handle carries over between cases.
    serve("0.82.0", c.package, c.signature);
    plugins_test::FakeHost host;
    auto result = check_and_install(host);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(tarnel::test::read_file(installed_), "old launcher") << c.name;
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"tarnel-launcher"}) << c.name;
  }
  struct stat after{};
  ASSERT_EQ(::stat(installed_.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// A package is installed only under the version its signature names: a genuine older package
// offered under a newer number, or one signed without a version, is refused and changes nothing.
TEST_F(UpdaterTest, OnlyThePackageSignedAsTheOfferedVersionInstalls) {
  // Every case signs the same bytes with the right key, so the data verifies and only the version
  // in the trusted comment decides.
  auto signed_as = [&](std::string comment) {
    return signer_.signature("old launcher bytes", {.trusted_comment = std::move(comment)});
  };
  struct Case {
    std::string name, offered, signature, error;
  } cases[] = {
      {"replay of the running release", "0.82.0", signed_as("version:0.81.0"),
       "update refused: signed as 0.81.0, offered as 0.82.0"},
      {"downgrade offered as a new number", "9.9.9", signed_as("timestamp:1\tversion:0.50.0"),
       "update refused: signed as 0.50.0, offered as 9.9.9"},
      {"no version in the comment", "0.82.0", signed_as("timestamp:1766000000\tfile:tarnel-launcher"),
       "update refused: the signature names no version"},
      {"a pre-release of the offered version", "0.82.0", signed_as("version:0.82.0-rc.1"),
       "update refused: signed as 0.82.0-rc.1, offered as 0.82.0"},
  };
  for (const auto& c : cases) {
    serve(c.offered, "old launcher bytes", c.signature);
    plugins_test::FakeHost host;
    auto result = check_and_install(host);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(tarnel::test::read_file(installed_), "old launcher") << c.name;
  }
  // The signed and offered versions may agree and still be refused when they are not newer than
  // the current version. A leading 'v' in the signed version is accepted.
  EXPECT_EQ(check_signed_version("version:0.81.0", "0.81.0", "0.81.0").error(),
            "update refused: 0.81.0 is not newer than 0.81.0");
  EXPECT_TRUE(check_signed_version("version:v0.82.0", "0.82.0", "0.81.0"));
}

// The package is held in memory before its signature is checked: an endless body ends at the bound.
TEST_F(UpdaterTest, PackageDownloadIsBounded) {
  // The provider writes 1 MiB per call and never ends. The block is static, so every call reuses
  // one buffer.
  server_.routes().Get("/files/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
      static const std::string block(1 << 20, 'x');
      return sink.write(block.data(), block.size());
    });
  });
  {
    std::lock_guard g(mutex_);
    feed_["platforms"]["linux-x86_64"]["url"] = "https://downloads.tarnel.test/files/endless";
  }
  auto bounded = options();
  // The limit is 8 << 20 = 8 MiB, so the download is cut after about eight blocks rather than
  // running without end.
  bounded.max_package_bytes = 8 << 20;
  Updater updater(bounded);
  auto offered = updater.check();
  ASSERT_TRUE(offered && offered->has_value());
  // A null progress callback is accepted by download.
  EXPECT_EQ(updater.download(**offered, nullptr).error(), "download update: too large");
}

TEST_F(UpdaterTest, DownloadThenInstallAsTwoSteps) {
  plugins_test::FakeHost host;
  UpdaterPlugin plugin(options());
  ASSERT_TRUE(plugin.setup(host));
  CommandTable table;
  plugin.commands(table);
  auto call = [&](const std::string& name, Json args) { return table.find(name)->run(Args(name, CallPayload{args})); };
  // rid 999 was never issued, so install finds nothing.
  EXPECT_EQ(call("install", {{"rid", 999}}).error(), "update not found");
  auto offered = call("check", Json::object());
  ASSERT_TRUE(offered && offered->is_object()) << (offered ? offered->dump() : offered.error());
  EXPECT_EQ((*offered)["currentVersion"], "0.81.0");
  Json rid = {{"rid", (*offered)["rid"]}};
  // Install is refused until download has succeeded for the same rid.
  EXPECT_EQ(call("install", rid).error(), "update not downloaded");
  ASSERT_TRUE(call("download", rid));
  EXPECT_EQ(tarnel::test::read_file(installed_), "old launcher") << "download alone installs nothing";
  ASSERT_TRUE(call("install", rid));
  EXPECT_EQ(tarnel::test::read_file(installed_), "new launcher bytes");
  // Closing the page's handle drops the update.
  EXPECT_TRUE(host.resources().close((*offered)["rid"].get<std::uint32_t>()));
  EXPECT_EQ(call("install", rid).error(), "update not found");
}

// Without a key the check still offers the update, and download then refuses it, so no package can
// pass unverified.
TEST_F(UpdaterTest, WithoutAConfiguredKeyNothingIsAccepted) {
  auto o = options();
  o.pubkey.clear();
  Updater updater(o);
  auto offered = updater.check();
  ASSERT_TRUE(offered && offered->has_value());
  EXPECT_EQ(updater.download(**offered, nullptr).error(), "invalid update public key");
}

}  // namespace

namespace {

// The feed and the package of a player behind a proxy on loopback: they follow redirects
// between public hosts like every other request of the launcher, and a redirect to this
// machine is refused before it is asked.
TEST_F(UpdaterTest, ThroughAProxyTheFeedAndThePackageFollowRedirects) {
  tarnel::test::HttpsServer web({"tarnel.test", "downloads.tarnel.test", "cdn.tarnel.test"});
  Json feed = {{"version", "0.82.0"},
               {"platforms",
                {{"linux-x86_64",
                  {{"url", "https://tarnel.test/files/moved"},
                   {"signature", base64_encode(signer_.signature("new launcher bytes"))}}}}}};
  // The feed moves once with 302. The package moves twice, with 307 and then 308, across three
  // hosts.
  web.serve_redirect("/latest.json", "https://downloads.tarnel.test/feed/latest.json", 302);
  web.serve_bytes("/feed/latest.json", feed.dump(), "application/json");
  web.serve_redirect("/files/moved", "https://cdn.tarnel.test/files/moved-again", 307);
  web.serve_redirect("/files/moved-again", "https://downloads.tarnel.test/files/tarnel-launcher", 308);
  web.serve_bytes("/files/tarnel-launcher", "new launcher bytes");
  auto local = "https://127.0.0.1:" + std::to_string(web.port()) + "/feed/latest.json";
  // The 301 points straight at loopback and is used below to show the refusal.
  web.serve_redirect("/to-local.json", local, 301);
  tarnel::test::ConnectProxy proxy(
      {{"tarnel.test", web.port()}, {"downloads.tarnel.test", web.port()}, {"cdn.tarnel.test", web.port()}});
  // No connect_to routes are set, so every connection must go through the proxy's CONNECT tunnels.
  auto behind_proxy = tarnel::http::make_client({.ca_file = web.ca_file(), .proxy = {proxy.url(), ""}});

  auto o = options();
  o.client = behind_proxy.get();
  o.endpoint = "https://tarnel.test/latest.json";
  Updater updater(o);
  auto offered = updater.check();
  ASSERT_TRUE(offered && offered->has_value()) << (offered ? "no update" : offered.error());
  auto package = updater.download(**offered, nullptr);
  ASSERT_TRUE(package) << package.error();
  ASSERT_TRUE(updater.install(*package));
  EXPECT_EQ(tarnel::test::read_file(installed_), "new launcher bytes");

  o.endpoint = "https://tarnel.test/to-local.json";
  // The refused redirect's target is never requested: /feed/latest.json was asked only once, by
  // the first check.
  EXPECT_EQ(Updater(o).check().error(), "check for update: redirect to a private address refused: " + local);
  EXPECT_EQ(web.request_count("/feed/latest.json"), 1u);
  // Every tunnel opened went to a test host on port 443, never to a loopback address.
  for (const auto& tunnel : proxy.tunnels()) EXPECT_NE(tunnel.find("tarnel.test:443"), std::string::npos) << tunnel;
}

// A feed host that says nothing, or a package that stops in the middle, ends "Check for
// updates" and the download with an error (a short limit here; 60 s in the product).
TEST_F(UpdaterTest, SilentServersEndTheCheckAndTheDownloadWithAnError) {
  tarnel::test::HttpsServer web({"tarnel.test", "downloads.tarnel.test"});
  web.serve_silence("/silent.json");
  Json feed = {{"version", "0.82.0"},
               {"platforms",
                {{"linux-x86_64",
                  {{"url", "https://downloads.tarnel.test/files/stalled"},
                   {"signature", base64_encode(signer_.signature("new launcher bytes"))}}}}}};
  web.serve_bytes("/latest.json", feed.dump(), "application/json");
  // The stalled route sends part of the body and then holds the connection open, so the client's 1
  // s stall_limit ends both requests.
  web.serve_stalled_body("/files/stalled", std::string(100000, 'p'), 5000);
  auto impatient = tarnel::http::make_client(
      {.connect_to = web.connect_to(), .ca_file = web.ca_file(), .stall_limit = std::chrono::seconds(1)});
  auto o = options();
  o.client = impatient.get();
  o.endpoint = "https://tarnel.test/silent.json";
  EXPECT_EQ(Updater(o).check().error(), "check for update: no data received for 1 s");
  o.endpoint = "https://tarnel.test/latest.json";
  Updater updater(o);
  auto offered = updater.check();
  ASSERT_TRUE(offered && offered->has_value());
  EXPECT_EQ(updater.download(**offered, nullptr).error(), "download update: no data received for 1 s");
  // A failed download leaves the installed launcher untouched.
  EXPECT_EQ(tarnel::test::read_file(installed_), "old launcher");
}

}  // namespace

namespace {

// Whatever the redirect status and however the private target is written, the feed's redirect
// into this machine is refused before the target is asked; a 3xx that is no redirect is the
// feed's answer.
TEST_F(UpdaterTest, FeedRedirectsIntoPrivateAddressesAreRefused) {
  tarnel::test::HttpsServer web({"tarnel.test", "rebind.test"});
  auto port = std::to_string(web.port());
  web.serve_bytes("/local.json", "{}", "application/json");
  auto routes = web.connect_to();
  // The fixed route for rebind.test is dropped, so that name reaches loopback only through the
  // resolve entry, like a public name that resolves to this machine.
  std::erase_if(routes, [](const std::string& r) { return r.starts_with("rebind.test"); });
  auto client = tarnel::http::make_client(
      {.connect_to = routes, .ca_file = web.ca_file(), .resolve = {"rebind.test:" + port + ":127.0.0.1"}});
  auto o = options();
  o.client = client.get();
  int n = 0;
  // 5 statuses × 4 target spellings give 20 redirects, each on its own path /r1 to /r20.
  for (int status : {301, 302, 303, 307, 308}) {
    // The spellings are IPv4 loopback, IPv6 loopback, IPv4-mapped IPv6 loopback, and a name that
    // resolves to 127.0.0.1.
    for (auto host : {"127.0.0.1", "[::1]", "[::ffff:7f00:1]", "rebind.test"}) {
      auto target = "https://" + std::string(host) + ":" + port + "/local.json";
      auto path = "/r" + std::to_string(++n);
      web.serve_redirect(path, target, status);
      o.endpoint = "https://tarnel.test" + path;
      EXPECT_EQ(Updater(o).check().error(), "check for update: redirect to a private address refused: " + target);
    }
  }
  // A 305 carrying a Location header is not treated as a redirect, so the check reports the status
  // instead.
  web.on_get("/305", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 305;
    res.set_header("Location", "https://127.0.0.1:" + port + "/local.json");
  });
  o.endpoint = "https://tarnel.test/305";
  EXPECT_EQ(Updater(o).check().error(), "check for update: feed answered status 305");
  // Zero requests reached /local.json, so no private target was ever contacted.
  EXPECT_EQ(web.request_count("/local.json"), 0u);
}

}  // namespace
