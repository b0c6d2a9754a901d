// loader_install through the test driver, with a fake installer jar run by the machine's Java.
#include <gtest/gtest.h>

#include <fstream>

#include "instance/fetch.hpp"
#include "launch/driver_session.hpp"
#include "loader_installer/forge_installer.hpp"
#include "support/fixture.hpp"

namespace tarnel::loader_installer {
namespace {

namespace fs = std::filesystem;
using testing::DriverSession;
using test::read_file;
using test::write_file;

using namespace test_forge;

// Each test gets a fresh scratch home. The driver runs with HOME and XDG_DATA_HOME inside it, so
// the back end's instances land under data/io.tarnel-mc.TarnelLauncher/instances there.
class LoaderInstall : public ::testing::Test {
 protected:
  // Skips when the build gave no installer jar or Java path, and fs::canonical needs the Java path
  // to exist. The fixture profile is kept as text for the fake to emit and also parsed, so answers
  // can be compared against it.
  void SetUp() override {
#if !defined(TARNEL_FAKE_INSTALLER_JAR) || !defined(TARNEL_JAVA)
    GTEST_SKIP() << "no JDK on this machine";
#else
    jar_ = read_file(TARNEL_FAKE_INSTALLER_JAR);
    java_ = fs::canonical(TARNEL_JAVA).string();
#endif
    auto fixture = fs::path(TARNEL_FIXTURES_DIR) / "forge-1.20.1-47.1.0-version.json";
    profile_text_ = read_file(fixture);
    auto profile = parse_json(profile_text_);
    ASSERT_TRUE(profile) << "fixture " << fixture << ": " << profile.error();
    profile_ = std::move(*profile);
  }

  fs::path instance(const std::string& id) const {
    return home_ / "data/io.tarnel-mc.TarnelLauncher/instances" / id;
  }
  // The installer downloaded into the instance, and what the fake does when it runs.
  void prepare(const std::string& id, int exit_code = 0, int sleep_ms = 0) {
    auto dir = instance(id);
    write_file(dir / kInstallerPath, jar_);
    // The plan hands the fake the version id, every library path of the fixture profile joined
    // with commas, an exit code and a delay in milliseconds.
    std::string libraries;
    for (const auto& library : profile_["libraries"]) {
      if (!libraries.empty()) libraries += ",";
      libraries += library["downloads"]["artifact"]["path"].get<std::string>();
    }
    write_file(dir / "fake-installer/plan", "id=" + std::string(kVersionId) + "\nlibraries=" + libraries +
                                                "\nexit=" + std::to_string(exit_code) +
                                                "\nsleepMs=" + std::to_string(sleep_ms) + "\n");
    write_file(dir / "fake-installer/profile.json", profile_text_);
  }
  // The fake appends one line per run, so the line count is the run count. A missing file reads as
  // zero.
  int runs(const std::string& id) const {
    std::ifstream in(instance(id) / "fake-installer/runs");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // A spec that passes every check: its SHA-1 and size come from the same jar bytes prepare
  // writes, and profilePath is versions/<id>/<id>.json.
  Json spec() const {
    return {{"loader", "forge"},
            {"minecraftVersion", "1.20.1"},
            {"loaderVersion", "47.1.0"},
            {"versionId", kVersionId},
            {"artifact", {{"kind", "installer"}, {"path", kInstallerPath}, {"url", kInstallerUrl},
                          {"sha1", sha1_hex(jar_)}, {"sizeBytes", jar_.size()}}},
            {"profilePath", std::string("versions/") + kVersionId + "/" + kVersionId + ".json"}};
  }
  Json args(const std::string& id, const Json& spec_value) const {
    return {{"loadoutId", id}, {"javaPath", java_}, {"spec", spec_value}};
  }
  DriverSession driver() const {
    return DriverSession({{"HOME", home_.path().string()}, {"XDG_DATA_HOME", (home_ / "data").string()}});
  }

  test::ScratchFolder home_;
  std::string jar_;
  std::string java_;
  std::string profile_text_;
  Json profile_;
};

TEST_F(LoaderInstall, RunsOnceThenAnswersTheInstalledProfile) {
  prepare("forge-pack");
  auto session = driver();
  // Upper-casing the digest shows that the SHA-1 comparison accepts either case.
  auto upper = spec();
  std::string digest = upper["artifact"]["sha1"];
  for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper["artifact"]["sha1"] = digest;

  auto first = session.call("loader_install", args("forge-pack", upper), std::chrono::seconds(60));
  ASSERT_TRUE(first["ok"].get<bool>()) << first.dump();
  EXPECT_EQ(first["value"], profile_);
  EXPECT_EQ(runs("forge-pack"), 1);
  // Run in the instance folder, with the instance as the target.
  EXPECT_EQ(read_file(instance("forge-pack") / "fake-installer/runs"),
            "run in " + instance("forge-pack").string() + "\n");
  // With no launcher_profiles.json present beforehand, a minimal one with version 3 is created.
  EXPECT_EQ(read_file(instance("forge-pack") / "launcher_profiles.json"), "{\n  \"profiles\": {},\n  \"version\": 3\n}");

  auto second = session.call("loader_install", args("forge-pack", spec()), std::chrono::seconds(60));
  EXPECT_EQ(second["value"], profile_);
  EXPECT_EQ(runs("forge-pack"), 1);

  // Removing one library the profile lists makes the install count as incomplete, so the third
  // call runs the installer again.
  fs::remove(instance("forge-pack") / "libraries" /
             profile_["libraries"][3]["downloads"]["artifact"]["path"].get<std::string>());
  auto third = session.call("loader_install", args("forge-pack", spec()), std::chrono::seconds(60));
  EXPECT_EQ(third["value"], profile_);
  EXPECT_EQ(runs("forge-pack"), 2);
}

// A file whose profiles is an object is kept byte for byte, spacing and extra keys included. One
// whose profiles is an array is replaced by the minimal file.
TEST_F(LoaderInstall, LauncherProfilesKeptWhenValidElseReplaced) {
  const std::string valid = "{\"profiles\": {\"x\": {}},   \"other\": 1}\n";
  prepare("kept");
  write_file(instance("kept") / "launcher_profiles.json", valid);
  prepare("replaced");
  write_file(instance("replaced") / "launcher_profiles.json", "{\"profiles\": []}");
  auto session = driver();
  EXPECT_TRUE(session.call("loader_install", args("kept", spec()), std::chrono::seconds(60))["ok"].get<bool>());
  EXPECT_TRUE(session.call("loader_install", args("replaced", spec()), std::chrono::seconds(60))["ok"].get<bool>());
  EXPECT_EQ(read_file(instance("kept") / "launcher_profiles.json"), valid);
  EXPECT_EQ(read_file(instance("replaced") / "launcher_profiles.json"),
            "{\n  \"profiles\": {},\n  \"version\": 3\n}");
}

TEST_F(LoaderInstall, RefusedRequestsRunNothing) {
  prepare("pack");
  auto session = driver();
  struct Case {
    std::function<void(Json&)> change;
    std::string error;
  };
  // Forty hex digits in the right form that are still not the jar's digest.
  const std::string other_digest(40, 'a');
  // Each case changes one part of a valid spec and expects its own message. The run count checked
  // after the loop shows that none of them reached the installer.
  const std::vector<Case> cases = {
      {[&](Json& s) { s["artifact"]["sha1"] = other_digest; }, "installer SHA-1 mismatch"},
      {[](Json& s) { s["artifact"]["url"] = "https://maven.example.org/forge-1.20.1-47.1.0-installer.jar"; },
       "installer URL did not match the official Maven coordinate"},
      {[](Json& s) { s["artifact"]["path"] = "installers/forge/../../../../evil.jar"; },
       std::string("installer path mismatch: expected ") + kInstallerPath + ", got installers/forge/../../../../evil.jar"},
      {[](Json& s) {
         // versionId and profilePath are changed to agree, so the refusal has to come from the
         // loader version check itself.
         s["loaderVersion"] = "47.1.0/../../x";
         s["versionId"] = "1.20.1-forge-47.1.0/../../x";
         s["profilePath"] = "versions/1.20.1-forge-47.1.0/../../x/1.20.1-forge-47.1.0/../../x.json";
       },
       "invalid loader version: 47.1.0/../../x"},
      {[](Json& s) { s["versionId"] = "1.20.1-forge-47.1.1"; },
       "installer version id mismatch: expected 1.20.1-forge-47.1.0, got 1.20.1-forge-47.1.1"},
      {[](Json& s) { s["artifact"]["sha1"] = nullptr; }, "installer SHA-1 is required"},
      {[](Json& s) { s["artifact"].erase("sha1"); }, "installer SHA-1 is required"},
      {[](Json& s) { s["artifact"]["sha1"] = std::string(39, 'a'); }, "installer SHA-1 is malformed"},
      {[](Json& s) { s["artifact"]["sha1"] = std::string(39, 'a') + "g"; }, "installer SHA-1 is malformed"},
      {[](Json& s) { s["artifact"]["kind"] = "library"; }, "installer artifact kind mismatch"},
      {[](Json& s) { s["loader"] = "Forge"; }, "unsupported installer loader: Forge"},
  };
  for (const auto& c : cases) {
    auto changed = spec();
    c.change(changed);
    auto answer = session.call("loader_install", args("pack", changed), std::chrono::seconds(60));
    EXPECT_EQ(answer.value("error", ""), c.error) << changed.dump();
  }

  // Java is checked before the instance folder is made.
  for (const std::string java : {"/no/such/java", "java"}) {
    // A bare name is refused just like a path that does not exist.
    auto no_java = args("fresh", spec());
    no_java["javaPath"] = java;
    EXPECT_EQ(session.call("loader_install", no_java)["error"], "java runtime not found: " + java);
  }
  // The Java check comes before anything is made, so fresh still does not exist. With a real Java
  // the call gets as far as finding no downloaded installer.
  EXPECT_FALSE(fs::exists(instance("fresh")));
  EXPECT_EQ(session.call("loader_install", args("fresh", spec()))["error"],
            std::string("installer was not downloaded: ") + kInstallerPath);
  EXPECT_EQ(session.call("loader_install", args("bad/id", spec()))["error"], "invalid loadout id: bad/id");
  // A missing javaPath is caught while the arguments are decoded, before any spec check.
  EXPECT_EQ(session.call("loader_install", {{"loadoutId", "pack"}, {"spec", spec()}})["error"],
            "invalid args `javaPath` for command `loader_install`: command loader_install missing required key javaPath");
  EXPECT_EQ(runs("pack"), 0);
  // There is no logs folder, so no refused request got as far as opening the installer log.
  EXPECT_FALSE(fs::exists(instance("pack") / "logs"));
}

// Exit status 3 fails the call with the status text and the log path. The log holds the fake's
// stdout and stderr lines interleaved in one file, and no versions folder is left behind.
TEST_F(LoaderInstall, FailingInstallerNamesItsStatusAndLog) {
  prepare("failing", 3);
  auto session = driver();
  auto answer = session.call("loader_install", args("failing", spec()), std::chrono::seconds(60));
  auto log = instance("failing") / "logs/forge-installer.log";
  EXPECT_EQ(answer["error"], "forge installer failed with status exit code: 3. See " + log.string());
  EXPECT_EQ(read_file(log), "out 1\nerr 1\nout 2\nerr 2\nout 3\nerr 3\n");
  EXPECT_FALSE(fs::exists(instance("failing") / "versions"));
  // Nothing is rolled back, and the next call tries again.
  session.call("loader_install", args("failing", spec()), std::chrono::seconds(60));
  // The failed run left no profile, so the second call runs the installer again.
  EXPECT_EQ(runs("failing"), 2);
}

// The fake sleeps 600 ms, so the second request arrives while the first install is still running.
// Both answers carry the profile, yet the runs file shows one run.
TEST_F(LoaderInstall, TwoCallsAtOnceRunTheInstallerOnce) {
  prepare("shared", 0, 600);
  auto session = driver();
  int a = session.send("loader_install", args("shared", spec()));
  int b = session.send("loader_install", args("shared", spec()));
  auto first = session.answer(a, std::chrono::seconds(60));
  auto second = session.answer(b, std::chrono::seconds(60));
  EXPECT_EQ(first["value"], profile_) << first.dump();
  EXPECT_EQ(second["value"], profile_) << second.dump();
  EXPECT_EQ(runs("shared"), 1);
}

// A profile file that is not valid JSON fails the call before any run instead of being
// overwritten.
TEST_F(LoaderInstall, DamagedProfileFailsWithoutARun) {
  prepare("damaged");
  write_file(instance("damaged") / "versions" / kVersionId / (std::string(kVersionId) + ".json"), "{\"id\": ");
  auto session = driver();
  auto answer = session.call("loader_install", args("damaged", spec()));
  // rfind at position 0 checks that the message starts with this prefix.
  EXPECT_EQ(answer.value("error", "").rfind("parse generated loader profile: ", 0), 0u) << answer.dump();
  EXPECT_EQ(runs("damaged"), 0);

  // A profile for another loader is not counted as installed: the installer runs and replaces it.
  write_file(instance("damaged") / "versions" / kVersionId / (std::string(kVersionId) + ".json"),
             R"({"id":"1.20.1-forge-47.1.0","mainClass":"M","inheritsFrom":"1.19.2","libraries":[]})");
  // This profile inherits from 1.19.2, so it fails the match with the spec, and the installer runs
  // and overwrites it.
  auto rerun = session.call("loader_install", args("damaged", spec()), std::chrono::seconds(60));
  EXPECT_EQ(rerun["value"], profile_) << rerun.dump();
  EXPECT_EQ(runs("damaged"), 1);
}

}  // namespace
}  // namespace tarnel::loader_installer
