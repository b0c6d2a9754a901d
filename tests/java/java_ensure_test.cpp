/*
 * Tests java_ensure in two settings. SystemJava, skipped without an installed JDK 17, checks how
 * JAVA_HOME and PATH are searched and that a found runtime must report the asked major.
 * ManagedJava runs a local HTTPS server as the listing and download hosts, publishes tar.gz
 * runtimes whose java is a shell script printing a version line, and checks install location,
 * reuse, checksum and version checks, archive paths, error texts, concurrent calls, proxies,
 * redirects and stalls.
 */
#include "java/java_ensure.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <thread>

#include "config/data_dir.hpp"
#include "java/commands.hpp"
#include "support/archive_builder.hpp"
#include "support/connect_proxy.hpp"
#include "support/fixture.hpp"
#include "support/https_server.hpp"
#include "support/program_search.hpp"

namespace tarnel::java {
namespace {

using test::ArchiveItem;

// JDK 17 location; SystemJava tests skip when its bin/java is absent.
const char* kJdk17 = "/usr/lib/jvm/java-17-openjdk-amd64";

// Lower-case hex SHA-256 of the bytes; the three-byte buffer holds two digits and the terminating
// NUL.
std::string sha256(const std::string& bytes) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  std::string out;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    out += b;
  }
  return out;
}

// The exact refusal text when no matching system Java is found.
std::string no_java_sentence(int major) {
  std::string m = std::to_string(major);
  return "No Java " + m + " found on this system. Switch the Java runtime to “Bundled” in Settings to download one "
         "automatically, or install a JDK " + m + " (e.g. Eclipse Temurin) / set JAVA_HOME.";
}

class SystemJava : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::filesystem::path(kJdk17) / "bin" / "java")) GTEST_SKIP() << "no JDK 17";
  }
  JavaSearch search_;  // JAVA_HOME as the launcher would have read it
  test::ProgramSearchScope path_;
  // The call needs a client, but with bundled Java not preferred these tests expect an answer from
  // the system alone.
  std::unique_ptr<http::Client> unused_ = http::make_client({});
};

TEST_F(SystemJava, JavaHomeAnswersItsPath) {
  search_.java_home = kJdk17;
  // With JAVA_HOME set the answer is its bin/java; a trailing slash on the home gives the same
  // path without a doubled slash.
  auto found = java_ensure(*unused_, 17, false, search_);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::string(kJdk17) + "/bin/java");
  search_.java_home = std::string(kJdk17) + "/";
  EXPECT_EQ(*java_ensure(*unused_, 17, false, search_), std::string(kJdk17) + "/bin/java");
}

TEST_F(SystemJava, OtherMajorFailsWithTheSentence) {
  search_.java_home = kJdk17;
  // JAVA_HOME and PATH both lead to Java 17, so asking for 21 fails: a found java must report the
  // requested major.
  path_.use(std::string(kJdk17) + "/bin");
  auto found = java_ensure(*unused_, 21, false, search_);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), no_java_sentence(21));
}

TEST_F(SystemJava, JavaHomeWithoutJavaFallsThroughToPathAsAbsolutePath) {
  test::ScratchFolder empty;
  search_.java_home = empty.path().string();
  // JAVA_HOME has no bin/java, so the search falls back to PATH, passing over a missing folder and
  // an empty entry, and returns an absolute path.
  path_.use("/nonexistent::" + std::string(kJdk17) + "/bin");
  auto found = java_ensure(*unused_, 17, false, search_);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::string(kJdk17) + "/bin/java");
  search_.java_home.reset();
  // With neither source holding Java the sentence comes back.
  path_.use("/nonexistent");
  EXPECT_EQ(java_ensure(*unused_, 17, false, search_).error(), no_java_sentence(17));
}

TEST_F(SystemJava, EmptyJavaHomeIsUnsetNotTheCurrentFolder) {
  test::ScratchFolder scratch;
  const std::filesystem::path& folder = scratch.path();
  test::write_script(folder / "bin/java", "echo 'openjdk version \"17.0.9\" 2024-01-16' >&2\n");
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  // An empty JAVA_HOME must not resolve to the current folder's bin/java, even though that script
  // would pass as Java 17.
  search_.java_home = "";
  path_.use("/nonexistent");
  auto found = java_ensure(*unused_, 17, false, search_);
  // The current folder is restored before asserting, so a failure does not leave the process
  // inside the scratch folder.
  std::filesystem::current_path(previous);
  // *found is evaluated only when the assertion fails, that is when a path was found.
  ASSERT_FALSE(found) << "took " << *found;
  EXPECT_EQ(found.error(), no_java_sentence(17));
}

// A fake Adoptium: the listing at api.adoptium.net, the archive at github.com.
class ManagedJava : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = config::data_dir_under(root_);
    data_ = *data_dir_.folder;
    client_ = test::make_test_client(server_);
  }

  // Builds a tar.gz with one top folder jdk-x-jre holding an executable bin/java that prints the
  // given version to stderr and a lib/modules file; extra entries follow these.
  static std::string runtime_archive(const std::string& version, std::vector<ArchiveItem> extra = {}) {
    std::vector<ArchiveItem> items{
        {"jdk-x-jre/", "", ArchiveItem::Type::Directory, 0755},
        {"jdk-x-jre/bin/java", "#!/bin/sh\necho 'openjdk version \"" + version + "\" 2024-01-16' >&2\n",
         ArchiveItem::Type::File, 0755},
        {"jdk-x-jre/lib/modules", "m"}};
    for (auto& e : extra) items.push_back(std::move(e));
    return test::build_tar_gz(items);
  }

  // Serves a one-package listing for the given major and the archive at the path its github.com
  // link names; size comes from the archive, and a missing checksum is published as JSON null.
  void publish(const std::string& archive, std::optional<std::string> checksum, const std::string& name,
               int major = 17) {
    Json package = {{"link", "https://github.com/adoptium/releases/" + name}, {"name", name}, {"size", archive.size()}};
    package["checksum"] = checksum ? Json(*checksum) : Json(nullptr);
    Json listing = Json::array({{{"binary", {{"package", package}, {"os", "linux"}}}, {"release_name", "x"}}});
    listing_path_ = "/v3/assets/latest/" + std::to_string(major) + "/hotspot";
    server_.serve_bytes(listing_path_, listing.dump(), "application/json");
    server_.serve_bytes("/adoptium/releases/" + name, archive);
  }
  // Counts requests for any published archive, across all majors.
  size_t archive_downloads() const {
    size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path.starts_with("/adoptium/releases/");
    return n;
  }

  test::HttpsServer server_;
  std::unique_ptr<http::Client> client_;
  test::ScratchFolder scratch_;
  std::filesystem::path root_ = scratch_.path();
  std::filesystem::path data_;
  config::DataDir data_dir_;  // what the application would hand the command
  std::string listing_path_;
};

TEST_F(ManagedJava, InstallsOnceThenReusesWithoutRequests) {
  std::string archive = runtime_archive("17.0.9");
  publish(archive, sha256(archive), "OpenJDK17U-jre_x64_linux_hotspot.tar.gz");
  // The first call queries the listing and downloads the archive, installing under runtimes/17 and
  // leaving no 17.tmp behind.
  auto first = java_ensure(*client_, 17, true, {}, data_dir_);
  ASSERT_TRUE(first) << first.error();
  auto expected = data_ / "runtimes" / "17" / "jdk-x-jre" / "bin" / "java";
  EXPECT_EQ(*first, expected.string());
  EXPECT_FALSE(std::filesystem::exists(data_ / "runtimes" / "17.tmp"));
  auto requests = server_.requests();
  // Exactly two requests: the listing, then the archive.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].host, "api.adoptium.net");
  EXPECT_EQ(requests[0].query, "image_type=jre&os=linux&architecture=x64&vendor=eclipse");
  server_.clear_requests();
  // A second call finds the installed runtime and sends no requests.
  EXPECT_EQ(*java_ensure(*client_, 17, true, {}, data_dir_), expected.string());
  EXPECT_EQ(server_.requests().size(), 0u);
}

TEST_F(ManagedJava, ChecksumRule) {
  std::string archive = runtime_archive("17.0.9");
  std::string upper = sha256(archive);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Refused checksums: a wrong full-length digest, one character short, one character long and
  // none at all; each time nothing is created under runtimes.
  for (std::optional<std::string> bad :
       {std::optional<std::string>(std::string(64, '0')), std::optional<std::string>(upper.substr(0, 63)),
        std::optional<std::string>(upper + "0"), std::optional<std::string>()}) {
    publish(archive, bad, "jre.tar.gz");
    auto refused = java_ensure(*client_, 17, true, {}, data_dir_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "downloaded Java failed checksum verification");
    EXPECT_FALSE(std::filesystem::exists(data_ / "runtimes"));
  }
  // The full digest in upper case passes, so letter case is not compared.
  publish(archive, upper, "jre.tar.gz");
  EXPECT_TRUE(java_ensure(*client_, 17, true, {}, data_dir_));
}

TEST_F(ManagedJava, WrongMajorInArchiveIsRefused) {
  std::string archive = runtime_archive("11.0.2");
  publish(archive, sha256(archive), "jre.tar.gz");
  // A runtime reporting 11.0.2 is refused when 17 was asked for.
  EXPECT_EQ(java_ensure(*client_, 17, true, {}, data_dir_).error(), "downloaded Java is not version 17");
}

// What the download host sends must be a runtime before it takes the runtime's place.
TEST_F(ManagedJava, ARuntimeWithoutJavaNeverTakesThePlace) {
  // The archive has lib/modules but no bin/java.
  std::string archive = test::build_tar_gz({{"jdk-x-jre/lib/modules", std::string(512 * 1024, '\0')}});
  publish(archive, sha256(archive), "jre.tar.gz");
  EXPECT_EQ(java_ensure(*client_, 17, true, {}, data_dir_).error(), "no java binary in the downloaded runtime");
  EXPECT_FALSE(std::filesystem::exists(data_ / "runtimes" / "17"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "runtimes" / "17.tmp"));

  // A body longer than the listing's size of the package ends the download.
  std::string good = runtime_archive("17.0.9");
  publish(good, sha256(good), "jre.tar.gz");
  // The listing now claims 100 bytes for the package, fewer than the archive really has.
  Json listing = Json::array({{{"binary", {{"package", {{"link", "https://github.com/adoptium/releases/jre.tar.gz"},
                                                       {"name", "jre.tar.gz"}, {"checksum", sha256(good)}, {"size", 100}}}}}}});
  server_.serve_bytes(listing_path_, listing.dump(), "application/json");
  EXPECT_EQ(java_ensure(*client_, 17, true, {}, data_dir_).error(),
            "read Java download: body longer than its known size of 100 bytes");
}

TEST_F(ManagedJava, OldRuntimeOfOtherMajorIsReplacedAndStaleTempRemoved) {
  // An installed runtime whose java reports 11 sits under runtimes/17 next to a stale 17.tmp; the
  // install replaces the first and clears the second.
  auto old_java = data_ / "runtimes" / "17" / "old" / "bin" / "java";
  test::write_script(old_java, "echo 'openjdk version \"11.0.1\"' >&2\n");
  std::filesystem::create_directories(data_ / "runtimes" / "17.tmp" / "leftover");
  std::string archive = runtime_archive("17.0.1");
  publish(archive, sha256(archive), "jre.tar.gz");
  auto found = java_ensure(*client_, 17, true, {}, data_dir_);
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(std::filesystem::exists(data_ / "runtimes" / "17" / "old"));
  // The stale temporary's content does not end up in the installed folder.
  EXPECT_FALSE(std::filesystem::exists(data_ / "runtimes" / "17" / "leftover"));
}

TEST_F(ManagedJava, ArchiveEscapesWriteNothingOutside) {
  // Entries climbing out with .. leave nothing above the runtime folder, while the absolute entry
  // has its leading slash dropped and lands inside the runtime.
  std::string archive = runtime_archive("17.0.9", {{"../../escaped", "no"}, {"jdk-x-jre/../../../escaped2", "no"},
                                                   {"/jdk-x-jre/abs-dropped", "yes"}});
  publish(archive, sha256(archive), "jre.tar.gz");
  ASSERT_TRUE(java_ensure(*client_, 17, true, {}, data_dir_));
  EXPECT_FALSE(std::filesystem::exists(data_ / "escaped"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "runtimes" / "escaped"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "escaped2"));
  EXPECT_TRUE(std::filesystem::exists(data_ / "runtimes" / "17" / "jdk-x-jre" / "abs-dropped"));
}

TEST_F(ManagedJava, ZipChoiceIsCaseSensitive) {
  std::string archive = runtime_archive("17.0.9");
  publish(archive, sha256(archive), "jre.ZIP");  // tar.gz bytes under an upper-case name: read as tar.gz
  EXPECT_TRUE(java_ensure(*client_, 17, true, {}, data_dir_));
  // A real zip under .ZIP for major 21 is still read as tar.gz and fails extraction, so the
  // upper-case name does not select zip.
  std::string zip = test::build_zip({{"j/bin/java", "x"}});
  publish(zip, sha256(zip), "jre.ZIP", 21);
  EXPECT_EQ(java_ensure(*client_, 21, true, {}, data_dir_).error().rfind("extract tar.gz: ", 0), 0u);
}

TEST_F(ManagedJava, AdoptiumReplyErrors) {
  listing_path_ = "/v3/assets/latest/17/hotspot";
  // An empty listing means no runtime for this platform.
  server_.serve_bytes(listing_path_, "[]", "application/json");
  EXPECT_EQ(java_ensure(*client_, 17, true, {}, data_dir_).error(), "no Adoptium JRE 17 for this platform");
  // An object instead of an array fails parsing.
  server_.serve_bytes(listing_path_, R"({"errorMessage":"nope"})", "application/json");
  EXPECT_EQ(java_ensure(*client_, 17, true, {}, data_dir_).error().rfind("parse Adoptium response: ", 0), 0u);
  // A package without name fails with the missing field named.
  server_.serve_bytes(listing_path_, R"([{"binary":{"package":{"link":"https://github.com/x"}}}])");
  EXPECT_EQ(java_ensure(*client_, 17, true, {}, data_dir_).error(), "parse Adoptium response: missing field `name`");
  // A body cut short ends as a read error, not a parse error.
  server_.serve_short_body(listing_path_, std::string(100, '['), 10);
  EXPECT_EQ(java_ensure(*client_, 17, true, {}, data_dir_).error().rfind("read Adoptium response: ", 0), 0u);
  // Nothing listens on loopback port 1: the query fails without leaving this machine.
  auto unreachable = http::make_client({.connect_to = {"api.adoptium.net:443:127.0.0.1:1"}});
  EXPECT_EQ(java_ensure(*unreachable, 17, true, {}, data_dir_).error().rfind("query Adoptium: ", 0), 0u);
  // None of these failures creates the runtimes folder.
  EXPECT_FALSE(std::filesystem::exists(data_ / "runtimes"));
}

TEST_F(ManagedJava, ConcurrentCallsDownloadOnce) {
  std::string archive = runtime_archive("17.0.9");
  publish(archive, sha256(archive), "jre.tar.gz");
  CommandTable table;
  // The command is reached through the command table as registered, in async mode so both calls
  // can run at once.
  register_java_commands(table, *client_, {}, data_dir_);
  const CommandSpec* spec = table.find("java_ensure");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->mode, CommandMode::Async);
  CommandResult a, b;
  CallPayload payload{*parse_json(R"({"major": 17, "preferBundled": true})")};
  std::thread ta([&] { a = spec->run(Args("java_ensure", payload)); });
  std::thread tb([&] { b = spec->run(Args("java_ensure", payload)); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  // Both threads get the same path and the archive is fetched once, so concurrent calls share one
  // install.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(archive_downloads(), 1u);
}

// Adoptium's package links redirect to a file host; behind a player's proxy they are followed
// like any other redirect between public hosts, and the runtime lands with its digest checked.
TEST_F(ManagedJava, ThroughAProxyThePackageRedirectsAreFollowed) {
  // The proxy tunnels all three public host names to the local server; the client trusts that
  // server's certificate authority.
  test::ConnectProxy proxy({{"api.adoptium.net", server_.port()},
                            {"github.com", server_.port()},
                            {"objects.githubusercontent.com", server_.port()}});
  auto behind_proxy = http::make_client({.ca_file = server_.ca_file(), .proxy = {proxy.url(), ""}});
  std::string archive = runtime_archive("17.0.9");
  publish(archive, sha256(archive), "jre.tar.gz");
  // One 302 hop from the listing's link to the file host.
  server_.serve_redirect("/adoptium/releases/jre.tar.gz", "https://objects.githubusercontent.com/jre.tar.gz", 302);
  server_.serve_bytes("/jre.tar.gz", archive);
  auto found = java_ensure(*behind_proxy, 17, true, {}, data_dir_);
  ASSERT_TRUE(found) << found.error();

  std::string archive21 = runtime_archive("21.0.1");
  publish(archive21, sha256(archive21), "jre21.tar.gz", 21);
  // A 307 then a 308 back to the API host, all between public names.
  server_.serve_redirect("/adoptium/releases/jre21.tar.gz", "https://objects.githubusercontent.com/hop", 307);
  server_.serve_redirect("/hop", "https://api.adoptium.net/files/jre21.tar.gz", 308);
  server_.serve_bytes("/files/jre21.tar.gz", archive21);
  found = java_ensure(*behind_proxy, 21, true, {}, data_dir_);
  ASSERT_TRUE(found) << found.error();

  std::string archive11 = runtime_archive("11.0.1");
  publish(archive11, sha256(archive11), "jre11.tar.gz", 11);
  auto local = "https://127.0.0.1:" + std::to_string(server_.port()) + "/jre11.tar.gz";
  // A redirect to a loopback address is refused even through the proxy, and its target gets no
  // request.
  server_.serve_redirect("/adoptium/releases/jre11.tar.gz", local, 302);
  server_.serve_bytes("/jre11.tar.gz", archive11);
  EXPECT_EQ(java_ensure(*behind_proxy, 11, true, {}, data_dir_).error(),
            "download Java: redirect to a private address refused: " + local);
  EXPECT_EQ(server_.request_count("/jre11.tar.gz"), 0u);
}

// A listing whose 3xx is no redirect is read as it is (and fails as a listing); a silent
// Adoptium or file host ends the call with an error.
TEST_F(ManagedJava, NoRedirectStatusesAndSilentServersEndTheCall) {
  auto local = "https://127.0.0.1:" + std::to_string(server_.port()) + "/local";
  server_.serve_bytes("/local", "[]");
  // A 300 with a Location is not followed: its text body is parsed as the listing and fails, and
  // /local gets no request.
  server_.on_get("/v3/assets/latest/17/hotspot", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 300;
    res.set_header("Location", local);
    res.set_content("choices", "text/plain");
  });
  EXPECT_EQ(java_ensure(*client_, 17, true, {}, data_dir_).error().rfind("parse Adoptium response: ", 0), 0u);
  EXPECT_EQ(server_.request_count("/local"), 0u);

  // This client gives up after one second without incoming data.
  auto impatient = http::make_client(
      {.connect_to = server_.connect_to(), .ca_file = server_.ca_file(), .stall_limit = std::chrono::seconds(1)});
  server_.serve_silence("/v3/assets/latest/17/hotspot");
  EXPECT_EQ(java_ensure(*impatient, 17, true, {}, data_dir_).error(), "query Adoptium: no data received for 1 s");
  std::string archive = runtime_archive("21.0.1");
  publish(archive, sha256(archive), "jre.tar.gz", 21);
  // The archive stalls after half its bytes, so the download fails as a read error and no
  // runtimes/21 appears.
  server_.serve_stalled_body("/adoptium/releases/jre.tar.gz", archive, archive.size() / 2);
  EXPECT_EQ(java_ensure(*impatient, 21, true, {}, data_dir_).error(), "read Java download: no data received for 1 s");
  EXPECT_FALSE(std::filesystem::exists(data_ / "runtimes" / "21"));
}

}  // namespace
}  // namespace tarnel::java
