/*
 * Tests the path rules for instance data. Loadout ids are validated; relative text is joined under
 * a root only when every component is plain; and instance, settings and library paths are resolved
 * under a data directory. Errors pass through with fixed prefixes, and an invalid id is reported
 * before a missing data directory.
 */
#include "config/instance_paths.hpp"

#include <gtest/gtest.h>

#include "config/data_dir.hpp"
#include "config/identity.hpp"
#include "instance/instance_fixture.hpp"

namespace tarnel::config {
namespace {

using test::read_file;
using test::write_file;

// Ids of 1 to 128 characters made of letters, digits, ".", "_" and "-" are accepted, except "."
// and "..". Spaces, separators, ":", non-ASCII bytes and an embedded NUL are refused.
TEST(LoadoutId, AcceptsAndRefusesPerRule) {
  for (std::string id : {std::string("a"), std::string(128, 'x'), std::string("1.20.1-fabric"), std::string("..."),
                         std::string("-"), std::string(".x"), std::string("a_b.C-9")}) {
    EXPECT_TRUE(is_valid_loadout_id(id)) << id;
  }
  for (std::string id : {std::string(""), std::string(129, 'x'), std::string("."), std::string(".."),
                         std::string("a b"), std::string("a/b"), std::string("a\\b"), std::string("a:b"),
                         std::string("caf\xc3\xa9"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_valid_loadout_id(id)) << id;
  }
}

// A backslash splits components just like "/". Names that merely start with dots are kept, and
// "C:x" is allowed as a later component.
TEST(SafeJoin, JoinsPlainComponents) {
  std::filesystem::path root = "/data/instances/x";
  struct Case {
    const char* text;
    std::filesystem::path expected;
  };
  for (const auto& c : {Case{"mods/x.jar", root / "mods" / "x.jar"}, Case{"mods\\x.jar", root / "mods" / "x.jar"},
                        Case{".hidden", root / ".hidden"}, Case{"a/.b/..c", root / "a" / ".b" / "..c"},
                        Case{"...", root / "..."}, Case{"mods/C:x", root / "mods" / "C:x"}}) {
    auto joined = safe_join(root, c.text);
    ASSERT_TRUE(joined) << c.text << ": " << joined.error();
    EXPECT_EQ(*joined, c.expected) << c.text;
  }
}

TEST(SafeJoin, RefusesUnsafeText) {
  // Refused: "." or ".." components, absolute and UNC roots, drive prefixes, and the empty
  // components left by doubled or trailing separators. Each error quotes the input text.
  for (std::string text : {"../x", "mods/../../x", "mods/..", "./x", "/x", "\\x", "\\\\server\\share\\x", "C:x",
                           "C:\\x", "c:/x", ".", "..", "mods/.", "mods/./x.jar", "mods//", "mods//x.jar", "mods/",
                           "mods\\", "mods/\\x.jar", "mods\\.\\x.jar", "mods/x.jar/"}) {
    auto joined = safe_join("/r", text);
    ASSERT_FALSE(joined) << text;
    EXPECT_EQ(joined.error(), "unsafe path: " + text);
  }
  // The lengths are given explicitly because a plain literal would end at the NUL, so these
  // strings really contain one.
  std::string with_nul("..\0/x", 5);
  EXPECT_FALSE(safe_join("/r", with_nul));
  EXPECT_FALSE(safe_join("/r", std::string("mods/a\0b", 8)));
  EXPECT_EQ(safe_join("/r", "").error(), "empty path");
}

using InstanceDirs = test::InstanceTest;

// instance_dir_for only computes the path. ensure_instance_dir creates the directory, and calling
// it again leaves existing contents in place.
TEST_F(InstanceDirs, ForCreatesNothingAndEnsureCreates) {
  auto path = instance_dir_for(data_dir_, "abc");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, instance("abc"));
  EXPECT_FALSE(std::filesystem::exists(*path));
  ASSERT_TRUE(ensure_instance_dir(data_dir_, "abc"));
  EXPECT_TRUE(std::filesystem::is_directory(*path));
  write_file(*path / "keep.txt", "k");
  ASSERT_TRUE(ensure_instance_dir(data_dir_, "abc"));
  EXPECT_EQ(read_file(*path / "keep.txt"), "k");
  EXPECT_EQ(ensure_instance_dir(data_dir_, "a b").error(), "invalid loadout id: a b");
}

TEST_F(InstanceDirs, CreateFailureNamesTheDirectory) {
  // A file where the instances folder should be makes creation fail, and the error starts with the
  // path it tried to create.
  write_file(data_ / "instances", "a file where the folder should be");
  auto made = ensure_instance_dir(data_dir_, "x");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().rfind("create " + instance("x").string() + ": ", 0), 0u) << made.error();
}

TEST(InstanceDirsNoData, DataDirectoryFailurePassesOn) {
  DataDir none = data_dir_under(std::unexpected(std::string("unknown path")));
  ASSERT_FALSE(none.folder);
  EXPECT_EQ(none.folder.error(), "no app data dir: unknown path");
  EXPECT_EQ(instance_dir_for(none, "x").error(), "no app data dir: unknown path");
  EXPECT_EQ(ensure_instance_dir(none, "x").error(), "no app data dir: unknown path");
  // The id is checked first, so an invalid id is reported even when the data directory failed.
  EXPECT_EQ(instance_dir_for(none, "a b").error(), "invalid loadout id: a b");  // the id is checked first
  EXPECT_EQ(settings_file_path(none).error(), "no app data dir: unknown path");
  // A default-constructed DataDir reports that it was never resolved.
  EXPECT_EQ(instance_dir_for(DataDir{}, "x").error(), "no app data dir: not resolved");
}

TEST(DataDirUnder, JoinsTheIdentifierAndNamesTheDocuments) {
  DataDir data = data_dir_under(std::filesystem::path("/home/p/.local/share"));
  ASSERT_TRUE(data.folder);
  EXPECT_EQ(*data.folder, std::filesystem::path("/home/p/.local/share") / identifier);
  EXPECT_EQ(*settings_file_path(data), *data.folder / "settings.json");
  EXPECT_EQ(*library_file_path(data), *data.folder / "library.json");
  EXPECT_EQ(*instance_dir_for(data, "abc"), *data.folder / "instances" / "abc");
}

}  // namespace
}  // namespace tarnel::config
