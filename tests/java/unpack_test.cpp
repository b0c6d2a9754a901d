/*
 * Tests unpack_runtime_archive, which unpacks zip or tar.gz bytes into a runtime folder and
 * reports failures as error strings with a prefix naming the stage. The tests build archives in
 * memory with the archive builder and unpack them into a folder two levels below a scratch root.
 * After each run they check what exists inside and outside that folder. Together they cover these
 * rules: unsafe names are skipped, earlier contents of the folder are gone, permission bits are
 * filtered, links may not lead out of the runtime, and the total unpacked size is bounded.
 */
#include "java/unpack.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/archive_builder.hpp"
#include "support/fixture.hpp"

namespace tarnel::java {
namespace {

using test::ArchiveItem;

// temp_ sits two levels under the scratch root, so names that climb one or two levels (../escape2
// ends up in runtimes, ../../escape in the root) would appear as files outside temp_ where the
// tests can see them.
class Unpack : public ::testing::Test {
 protected:
  // Counts every non-directory entry found recursively. The tests use it to prove nothing beyond
  // the expected files was written anywhere under a folder.
  size_t files_under(const std::filesystem::path& p) {
    size_t n = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(p)) n += !e.is_directory();
    return n;
  }
  test::ScratchFolder scratch_;
  std::filesystem::path root_ = scratch_.path();
  std::filesystem::path temp_ = root_ / "runtimes" / "17.tmp";
};

TEST_F(Unpack, ZipSkipsUnsafeNamesAndMakesFolders) {
  // Names starting with "..", a drive letter or "/", or climbing out through "..", are skipped
  // without failing the unpack. A backslash acts as a separator, so jdk\conf\a.txt lands in
  // jdk/conf. Directory entries create folders even when they stay empty.
  std::string zip = test::build_zip({
      {"jdk/bin/", "", ArchiveItem::Type::Directory},
      {"jdk/lib/deep/x.so", "x"},
      {"jdk/bin/java", "java", ArchiveItem::Type::File, 0755},
      {"../evil.dll", "no"},
      {"C:\\evil.dll", "no"},
      {"/abs.dll", "no"},
      {"jdk/../../evil2.dll", "no"},
      {"jdk\\conf\\a.txt", "a"},
      {"empty/", "", ArchiveItem::Type::Directory},
  });
  ASSERT_TRUE(unpack_runtime_archive(temp_, zip, true));
  EXPECT_EQ(test::read_file(temp_ / "jdk" / "bin" / "java"), "java");
  EXPECT_EQ(test::read_file(temp_ / "jdk" / "lib" / "deep" / "x.so"), "x");
  EXPECT_EQ(test::read_file(temp_ / "jdk" / "conf" / "a.txt"), "a");
  EXPECT_TRUE(std::filesystem::is_directory(temp_ / "empty"));
  // Exactly three files under the whole scratch root are the three safe entries, so none of the
  // four unsafe names was written anywhere.
  EXPECT_EQ(files_under(root_), 3u);
  // rfind(prefix, 0) is 0 only when the error starts with the prefix, so EXPECT_FALSE here asserts
  // the "read zip: " prefix.
  EXPECT_FALSE(unpack_runtime_archive(temp_, "not a zip", true).error().rfind("read zip: ", 0));
}

TEST_F(Unpack, TarGzRewritesPathsKeepsExecBitsAndNeverOwners) {
  // A stale file placed beforehand must be gone afterwards, showing that the destination's earlier
  // contents do not survive an unpack.
  std::filesystem::create_directories(temp_);
  std::ofstream(temp_ / "stale-from-last-time") << "old";
  // A leading "/" is stripped, so /jdk-17/release lands at jdk-17/release. Climbing names are
  // skipped. Mode 04755 keeps the execute bits but loses setuid. The owner is the current user.
  std::string tgz = test::build_tar_gz({
      {"jdk-17/", "", ArchiveItem::Type::Directory, 0755},
      {"jdk-17/bin/java", "#!/bin/sh\n", ArchiveItem::Type::File, 04755},
      {"/jdk-17/release", "JAVA_VERSION=17"},
      {"jdk-17/../../escape", "no"},
      {"../escape2", "no"},
      {"jdk-17/legal/LICENSE", "l"},
      {"jdk-17/legal/java.base/LICENSE", "", ArchiveItem::Type::Symlink, 0777, "../LICENSE"},
  });
  ASSERT_TRUE(unpack_runtime_archive(temp_, tgz, false));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "stale-from-last-time"));
  auto java = temp_ / "jdk-17" / "bin" / "java";
  struct stat st {};
  ASSERT_EQ(::stat(java.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_FALSE(st.st_mode & S_ISUID);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(test::read_file(temp_ / "jdk-17" / "release"), "JAVA_VERSION=17");
  // Reading through legal/java.base/LICENSE, which links to ../LICENSE, gives "l", so the relative
  // link was made and resolves inside the runtime.
  EXPECT_EQ(test::read_file(temp_ / "jdk-17" / "legal" / "java.base" / "LICENSE"), "l");
  EXPECT_FALSE(std::filesystem::exists(root_ / "escape"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "runtimes" / "escape2"));
}

TEST_F(Unpack, TarGzRefusesLinksOutsideAndWritesThroughLinks) {
  std::filesystem::create_directories(root_ / "victim");
  // From jdk/, three ".." steps climb past temp_ and runtimes into the root, so this link fails
  // the whole unpack instead of being skipped.
  std::string outside_link = test::build_tar_gz({
      {"jdk/evil", "", ArchiveItem::Type::Symlink, 0777, "../../../victim"},
  });
  auto refused = unpack_runtime_archive(temp_, outside_link, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("extract tar.gz: ", 0), 0u);

  std::string absolute_link = test::build_tar_gz({{"jdk/abs", "", ArchiveItem::Type::Symlink, 0777, "/tmp"}});
  EXPECT_FALSE(unpack_runtime_archive(temp_, absolute_link, false));

  // jdk/inner leads back to jdk. Writing jdk/inner/file goes through an existing link, and that
  // also fails the unpack.
  std::string through_link = test::build_tar_gz({
      {"jdk/inner", "", ArchiveItem::Type::Symlink, 0777, "."},
      {"jdk/inner/file", "through"},
  });
  EXPECT_FALSE(unpack_runtime_archive(temp_, through_link, false));
  // None of the refused archives left anything in victim.
  EXPECT_EQ(files_under(root_ / "victim"), 0u);

  auto broken = unpack_runtime_archive(temp_, "not gzip at all", false);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().rfind("extract tar.gz: ", 0), 0u);
}

// A link is judged by where it leads with the links already made, whichever comes first.
TEST_F(Unpack, TarGzLinkChainsThatClimbOutFail) {
  using Links = std::vector<ArchiveItem>;
  auto link = [](std::string name, std::string to) {
    return ArchiveItem{std::move(name), "", ArchiveItem::Type::Symlink, 0777, std::move(to)};
  };
  // Case 1: s is jdk, so s/s is jdk; then ".." goes to temp_, to runtimes and to the root, which
  // is outside. Case 2: e is made while s is missing, and s/../.. stays inside. Then s -> ".."
  // makes e lead to runtimes, so the second link, jdk/s, is the one reported. Case 3: the link
  // that closes the loop is reported.
  const std::vector<std::pair<Links, std::string>> cases = {
      {{link("jdk/s", "."), link("jdk/e", "s/s/../../..")}, "jdk/e"},
      {{link("jdk/e", "s/../.."), link("jdk/s", "..")}, "jdk/s"},
      {{link("jdk/a", "b"), link("jdk/b", "a")}, "jdk/b"},  // a loop leads nowhere
  };
  for (const auto& [links, failing] : cases) {
    auto result = unpack_runtime_archive(temp_, test::build_tar_gz(links), false);
    ASSERT_FALSE(result) << failing;
    // The message names the full path of the failing link inside temp_.
    EXPECT_EQ(result.error(), "extract tar.gz: link " + (temp_ / failing).string() + " points outside the runtime");
  }
  // e resolves to jdk/conf. x is written in the real folder, not through a link, and can then be
  // read as jdk/e/x.
  auto inside = test::build_tar_gz({link("jdk/s", "."), link("jdk/e", "s/s/conf/../conf"), {"jdk/conf/x", "x"}});
  ASSERT_TRUE(unpack_runtime_archive(temp_, inside, false));
  EXPECT_EQ(test::read_file(temp_ / "jdk" / "e" / "x"), "x");
}

TEST_F(Unpack, TarGzMakesHardLinksToFilesAlreadyUnpacked) {
  auto hard = [](std::string name, std::string to) {
    return ArchiveItem{std::move(name), "", ArchiveItem::Type::Hardlink, 0644, std::move(to)};
  };
  // Hard-link targets are names relative to the runtime root. c.so's target goes through s ("."),
  // so it resolves to jdk/lib/a.so as well, and all three share one inode.
  std::string tgz = test::build_tar_gz({
      {"jdk/lib/a.so", "A"},
      hard("jdk/lib/b.so", "jdk/lib/a.so"),
      {"jdk/s", "", ArchiveItem::Type::Symlink, 0777, "."},
      hard("jdk/c.so", "jdk/s/lib/a.so"),
  });
  ASSERT_TRUE(unpack_runtime_archive(temp_, tgz, false));
  struct stat a {}, b {}, c {};
  ASSERT_EQ(::lstat((temp_ / "jdk/lib/a.so").c_str(), &a), 0);
  ASSERT_EQ(::lstat((temp_ / "jdk/lib/b.so").c_str(), &b), 0);
  ASSERT_EQ(::lstat((temp_ / "jdk/c.so").c_str(), &c), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_ino, c.st_ino);

  std::filesystem::create_directories(root_ / "victim");
  std::ofstream(root_ / "victim" / "secret") << "s";
  // A target that climbs out, directly or through s, fails as outside the runtime. A target that
  // comes later in the archive (later.so) fails with the OS error text, and so does a folder
  // target (jdk/lib).
  for (const auto& [target, cause] : std::vector<std::pair<std::string, std::string>>{
           {"../../victim/secret", " points outside the runtime"},
           {"jdk/s/../../victim/secret", " points outside the runtime"},
           {"jdk/lib/later.so", ": No such file or directory (os error 2)"},
           {"jdk/lib", ": No such file or directory (os error 2)"}}) {
    auto result = unpack_runtime_archive(
        temp_, test::build_tar_gz({{"jdk/lib/a.so", "A"}, {"jdk/s", "", ArchiveItem::Type::Symlink, 0777, "."},
                                   hard("jdk/x", target), {"jdk/lib/later.so", "L"}}),
        false);
    ASSERT_FALSE(result) << target;
    EXPECT_EQ(result.error(), "extract tar.gz: link " + (temp_ / "jdk/x").string() + cause) << target;
  }
}

// An entry whose data cannot be read at all fails as a bad entry and leaves no empty file; a
// name with a NUL inside (the reader would cut it there) is skipped.
TEST_F(Unpack, ZipEntriesWithUnreadableDataOrANulInTheNameMakeNoFile) {
  // Marks jdk/odd with compression method 19, whose data the reader is expected to be unable to
  // read. The unpack fails with "zip entry: " and leaves no empty file behind.
  auto zip = test::zip_set_method(test::build_zip({{"jdk/bin/java", "java"}, {"jdk/odd", "odd"}}), "jdk/odd", 19);
  auto result = unpack_runtime_archive(temp_, zip, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("zip entry: ", 0), 0u) << result.error();
  EXPECT_FALSE(std::filesystem::exists(temp_ / "jdk" / "odd"));

  // The std::string(pointer, 15) constructor keeps the embedded NUL that a plain literal would end
  // at. The renamed entry is skipped, so jdk/lib/java keeps "yes" and it is the only file.
  auto named = test::zip_rename(test::build_zip({{"jdk/lib/java", "yes"}, {"jdk/lib/javaXsh", "no"}}),
                                "jdk/lib/javaXsh", std::string("jdk/lib/java\0sh", 15));
  ASSERT_TRUE(unpack_runtime_archive(temp_, named, true));
  EXPECT_EQ(test::read_file(temp_ / "jdk" / "lib" / "java"), "yes");
  EXPECT_EQ(files_under(temp_), 1u);
  named = test::zip_rename(test::build_zip({{"jdk/lib/javaXsh", "no"}}), "jdk/lib/javaXsh",
                           std::string("jdk/lib/java\0sh", 15));
  // Alone, the NUL-named entry creates no jdk/lib/java. The check relies on the earlier run's file
  // being gone after this unpack.
  ASSERT_TRUE(unpack_runtime_archive(temp_, named, true));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "jdk" / "lib" / "java"));
}

// A small archive may unpack to any size: the files written stop at the bound, in all.
TEST_F(Unpack, UnpackingStopsAtTheBoundInAll) {
  const std::string zeros(600 * 1024, '\0');  // a few hundred bytes once compressed
  std::vector<ArchiveItem> items{{"jdk/bin/java", "java"}, {"jdk/lib/a", zeros}, {"jdk/lib/b", zeros}};
  // The bound is 1,048,576 bytes. java (4) plus a (614,400) gives 614,404; adding b gives
  // 1,228,804, which is past the bound, so b is named. Twice the bound (2,097,152) leaves room for
  // all three files.
  const std::uint64_t bound = 1 << 20;
  for (bool zip : {true, false}) {
    auto archive = zip ? test::build_zip(items) : test::build_tar_gz(items);
    // Keeping the archive under 64 KiB shows the bound applies to the bytes written, not to the
    // archive size.
    ASSERT_LT(archive.size(), 64u * 1024) << zip;
    auto result = unpack_runtime_archive(temp_, archive, zip, bound);
    ASSERT_FALSE(result) << zip;
    auto cause = "extract " + (temp_ / "jdk" / "lib" / "b").string() + ": archive too large";
    // The zip message has no "extract tar.gz: " prefix; the tar.gz one wraps the same cause.
    EXPECT_EQ(result.error(), zip ? cause : "extract tar.gz: " + cause);
    EXPECT_TRUE(unpack_runtime_archive(temp_, archive, zip, 2 * bound)) << zip;
  }
}

}  // namespace
}  // namespace tarnel::java
