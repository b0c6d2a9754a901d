/*
 * Checks the pure rules of the loader installer against tables of inputs. It covers how a Maven
 * coordinate becomes a repository path and how the expected version id and the official installer
 * URL are built from the loader, Minecraft and loader versions. It also covers how a spec is read
 * from JSON in object or positional array form, with exact error texts, when a generated profile
 * counts as matching a spec, and how an installer exit status is printed. Each table row puts its
 * input in the failure message, so a broken row names itself. Specs are fed through read_marked,
 * because duplicate keys are recorded by the parser but reported by the reader.
 */
#include <gtest/gtest.h>

#include "loader_installer/installer_spec.hpp"
#include "loader_installer/loader_install.hpp"

namespace tarnel::loader_installer {
namespace {

// The coordinate splits on colons into group, artifact, version and classifier, and the group's
// dots become slashes. Missing parts are empty, so "a" gives "a///-.jar" with the dash still
// written, and parts after the fourth are dropped. Text after the first @ replaces jar even when
// empty, so "a:b:1@" ends in "b-1.". Traced: "a:b:1:natives-windows@zip" has group a, artifact b,
// version 1, classifier natives-windows and extension zip, giving a/b/1/b-1-natives-windows.zip.
TEST(MavenPath, BackEndRule) {
  struct Case {
    std::string coordinate;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"a.b:c:1", "a/b/c/1/c-1.jar"},
      {"a:b:1:natives-windows@zip", "a/b/1/b-1-natives-windows.zip"},
      {"a:b:1@", "a/b/1/b-1."},
      {"a:b:1:", "a/b/1/b-1-.jar"},  // an empty classifier is still used
      {"a:b:1@x@y", "a/b/1/b-1.x@y"},  // everything after the first "@"
      {"a", "a///-.jar"},
      {"a:b:1:c:d:e", "a/b/1/b-1-c.jar"},
      {"net.neoforged:neoforge:20.4.80:installer", "net/neoforged/neoforge/20.4.80/neoforge-20.4.80-installer.jar"},
      {"cpw.mods:securejarhandler:2.1.10", "cpw/mods/securejarhandler/2.1.10/securejarhandler-2.1.10.jar"},
  };
  for (const auto& c : cases) EXPECT_EQ(maven_path(c.coordinate), c.path) << c.coordinate;
}

// Any loader other than neoforge, including fabric and Forge, gets the mc-forge-lv form, and
// neoforge gets neoforge-lv. The loader version is first trimmed of Unicode spaces, and one
// leading prefix is removed. A version that already is the full id comes back unchanged, so
// 47.2.0, 1.20.1-47.2.0 and 1.20.1-forge-47.2.0 all give 1.20.1-forge-47.2.0. The Minecraft
// version is trimmed for the output even though the prefix test uses it padded.
TEST(ExpectedVersionId, PrefixesAndTrimming) {
  struct Case {
    std::string loader, mc, lv, id;
  };
  const std::vector<Case> cases = {
      {"forge", "1.20.1", "47.2.0", "1.20.1-forge-47.2.0"},
      {"forge", "1.20.1", "1.20.1-47.2.0", "1.20.1-forge-47.2.0"},
      {"forge", "1.20.1", "1.20.1-forge-47.2.0", "1.20.1-forge-47.2.0"},
      {"forge", "1.20.1", " 47.2.0 ", "1.20.1-forge-47.2.0"},
      {"forge", "1.20.1", "\xE3\x80\x80\t47.2.0\xC2\xA0", "1.20.1-forge-47.2.0"},  // U+3000, U+00A0
      {"forge", "1.20.1", "\xEF\xBB\xBF" "47.2.0", "1.20.1-forge-\xEF\xBB\xBF" "47.2.0"},  // U+FEFF is no space
      {"forge", " 1.20.1 ", "1.20.1-47.2.0", "1.20.1-forge-1.20.1-47.2.0"},  // the prefix test uses the padded text
      {"forge", "1.20.1", "1.20.1-1.20.1-47.2.0", "1.20.1-forge-1.20.1-47.2.0"},  // one prefix only
      {"neoforge", "1.20.4", "20.4.80", "neoforge-20.4.80"},
      {"neoforge", "1.20.4", "neoforge-20.4.80", "neoforge-20.4.80"},
      {"neoforge", "1.20.4", "neoforge-neoforge-20.4.80", "neoforge-neoforge-20.4.80"},
      {"fabric", "1.20.1", "0.15.0", "1.20.1-forge-0.15.0"},
      {"Forge", "1.20.1", "47.2.0", "1.20.1-forge-47.2.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expected_version_id(c.loader, c.mc, c.lv), c.id) << c.loader << " " << c.mc << " " << c.lv;
  }
}

// Only forge and neoforge, in exactly that case, have an official URL. The loader version is
// trimmed, and for neoforge its neoforge- prefix is dropped before it goes into the Maven path, so
// " neoforge-20.4.80-beta " yields directory 20.4.80-beta.
TEST(OfficialInstallerUrl, PerLoaderAndRefusals) {
  EXPECT_EQ(official_installer_url("forge", "1.20.1", "1.20.1-47.2.0").value(),
            "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
  EXPECT_EQ(official_installer_url("neoforge", "1.20.4", " neoforge-20.4.80-beta ").value(),
            "https://maven.neoforged.net/releases/net/neoforged/neoforge/20.4.80-beta/neoforge-20.4.80-beta-installer.jar");
  EXPECT_EQ(official_installer_url("fabric", "1.20.1", "1").error(), "unsupported installer loader: fabric");
  EXPECT_EQ(official_installer_url("Forge", "1.20.1", "1").error(), "unsupported installer loader: Forge");
  // Refused are slashes, dot segments, a double dot, ?, #, %, : and @, and text that is empty
  // after trimming. Every message echoes the version exactly as passed, whitespace included.
  for (std::string bad : {"47.2.0/../../x", "..", ".", " .\n\t", "47..2", "47?x", "47#x", "47%2e", "a:b", "a@b", "", "  "}) {
    EXPECT_EQ(official_installer_url("forge", "1.20.1", bad).error(), "invalid loader version: " + bad) << bad;
    EXPECT_EQ(official_installer_url("neoforge", "1.20.1", bad).error(), "invalid loader version: " + bad) << bad;
  }
  EXPECT_EQ(official_installer_url("forge", "1.20/../x", "47.2.0").error(), "invalid minecraft version: 1.20/../x");
}

// Reads `text` with `reader`, given the repeated keys the parser recorded beside the value.
template <class Reader>
auto read_marked(Reader reader, std::string_view text) {
  // Dereferences without a check, so the text must be well-formed JSON, which every input in this
  // file is.
  auto parsed = *parse_json_with_duplicates(text);
  return reader(parsed.value, parsed.duplicates);
}

// A full object-form spec: the extra key is ignored, and the upper-case digest must come back
// exactly as written.
const char* kSpec = R"({"loader":"forge","minecraftVersion":"1.20.1","loaderVersion":"47.2.0",
  "versionId":"1.20.1-forge-47.2.0","profilePath":"versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.json",
  "extra":[1],"artifact":{"kind":"installer","path":"installers/forge/f.jar","url":"https://x/f.jar",
  "sha1":"ABCDEF0123456789abcdef0123456789abcdef01","sizeBytes":5}})";

// The positional form lists loader, minecraftVersion, loaderVersion, versionId, artifact and
// profilePath in that order. The artifact array holds kind, path, url and sha1. A null sha1 and a
// missing one both read as nullopt.
TEST(InstallerSpecReader, ObjectAndArrayForms) {
  auto spec = read_marked(read_loader_installer_spec, kSpec);
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->loader, "forge");
  EXPECT_EQ(spec->version_id, "1.20.1-forge-47.2.0");
  EXPECT_EQ(spec->artifact.path, "installers/forge/f.jar");
  EXPECT_EQ(spec->artifact.sha1, "ABCDEF0123456789abcdef0123456789abcdef01");

  auto array = read_marked(read_loader_installer_spec,
      R"(["neoforge","1.20.4","20.4.80","neoforge-20.4.80",["installer","p","u",null],"versions/x/x.json"])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->artifact.url, "u");
  EXPECT_EQ(array->artifact.sha1, std::nullopt);

  auto no_sha = read_marked(read_installer_artifact, R"({"kind":"installer","path":"p","url":"u"})");
  ASSERT_TRUE(no_sha);
  EXPECT_EQ(no_sha->sha1, std::nullopt);
}

// The message names the first problem in reading order, so a spec holding only loader reports
// minecraftVersion. Nested artifact errors come back unchanged. A short array reports the full
// count expected, while a long one says fewer elements. An array artifact must have exactly four
// entries, so sizeBytes can only be given in object form.
TEST(InstallerSpecReader, Messages) {
  struct Case {
    std::string json;
    std::string error;
  };
  const std::vector<Case> spec_cases = {
      {R"({"loader":"forge"})", "missing field `minecraftVersion`"},
      {R"({"loader":"forge","loader":"neoforge","minecraftVersion":"","loaderVersion":"","versionId":"",
          "artifact":["installer","p","u",null],"profilePath":""})", "duplicate field `loader`"},
      {R"({"loader":"forge","minecraftVersion":"","loaderVersion":"","versionId":"",
          "artifact":{"kind":"installer","path":"p"},"profilePath":""})", "missing field `url`"},
      {R"({"loader":"forge","minecraftVersion":"","loaderVersion":"","versionId":"",
          "artifact":{"kind":"installer","path":"p","url":"u","url":"v"},"profilePath":""})", "duplicate field `url`"},
      {R"({"loader":"forge","minecraftVersion":"","loaderVersion":"","versionId":"",
          "artifact":{"kind":"installer","path":"p","url":"u","sha1":7},"profilePath":""})",
       "invalid type: integer `7`, expected a string"},
      {R"({"loader":1,"minecraftVersion":"","loaderVersion":"","versionId":"",
          "artifact":["installer","p","u",null],"profilePath":""})", "invalid type: integer `1`, expected a string"},
      {R"(["forge","1","2","3",["installer","p","u",null]])",
       "invalid length 5, expected struct LoaderInstallerSpecDto with 6 elements"},
      {R"(["forge","1","2","3",["installer","p","u",null],"x","y"])",
       "invalid length 7, expected fewer elements in array"},
      {R"(["forge","1","2","3",["installer","p","u"],"x"])",
       "invalid length 3, expected struct InstallerArtifactDto with 4 elements"},
      {R"(["forge","1","2","3",["installer","p","u",null,5],"x"])",
       "invalid length 5, expected fewer elements in array"},
      {R"(["forge","1","2","3","artifact","x"])", "invalid type: string \"artifact\", expected struct InstallerArtifactDto"},
      {R"(true)", "invalid type: boolean `true`, expected struct LoaderInstallerSpecDto"},
  };
  for (const auto& c : spec_cases) {
    auto spec = read_marked(read_loader_installer_spec, c.json);
    ASSERT_FALSE(spec) << c.json;
    EXPECT_EQ(spec.error(), c.error) << c.json;
  }
}

// A profile matches when its id equals versionId and mainClass is present and not null. A string
// inheritsFrom must equal the Minecraft version, while a non-string one is ignored. A non-object
// profile never matches.
TEST(ProfileMatch, IdMainClassAndInheritsFrom) {
  LoaderInstallerSpecDto spec;
  spec.version_id = "1.20.1-forge-47.2.0";
  spec.minecraft_version = "1.20.1";
  auto base = Json{{"id", "1.20.1-forge-47.2.0"}, {"mainClass", "M"}};
  EXPECT_TRUE(profile_matches_spec(base, spec));
  // Copies base so that each case differs from a matching profile in one key only.
  auto with = [&](const char* key, Json value) {
    auto p = base;
    p[key] = std::move(value);
    return p;
  };
  EXPECT_TRUE(profile_matches_spec(with("inheritsFrom", "1.20.1"), spec));
  EXPECT_TRUE(profile_matches_spec(with("inheritsFrom", 5), spec));
  EXPECT_FALSE(profile_matches_spec(with("inheritsFrom", "1.20.2"), spec));
  EXPECT_FALSE(profile_matches_spec(with("id", "other"), spec));
  EXPECT_FALSE(profile_matches_spec(with("mainClass", nullptr), spec));
  EXPECT_FALSE(profile_matches_spec(Json{{"id", "1.20.1-forge-47.2.0"}}, spec));
  EXPECT_FALSE(profile_matches_spec(Json::array(), spec));
}

// Statuses up to 0x7FFFFFFF print in decimal. From 0x80000000 upward they print as lower-case hex
// with a 0x prefix.
TEST(InstallerStatus, DecimalOrHexadecimal) {
  EXPECT_EQ(installer_status_text(1), "exit code: 1");
  EXPECT_EQ(installer_status_text(255), "exit code: 255");
  EXPECT_EQ(installer_status_text(0x7FFFFFFF), "exit code: 2147483647");
  EXPECT_EQ(installer_status_text(0x80000000), "exit code: 0x80000000");
  EXPECT_EQ(installer_status_text(0xC0000005), "exit code: 0xc0000005");
}

}  // namespace
}  // namespace tarnel::loader_installer
