#include "java/unpack.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/archive_builder.hpp"

namespace tarnel::java {
namespace {

using test::ArchiveItem;

class Unpack : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarnel-unpack-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    temp_ = root_ / "runtimes" / "17.tmp";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t files_under(const std::filesystem::path& p) {
    size_t n = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(p)) n += !e.is_directory();
    return n;
  }
  std::filesystem::path root_, temp_;
};

TEST_F(Unpack, ZipSkipsUnsafeNamesAndMakesFolders) {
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
  EXPECT_EQ(read(temp_ / "jdk" / "bin" / "java"), "java");
  EXPECT_EQ(read(temp_ / "jdk" / "lib" / "deep" / "x.so"), "x");
  EXPECT_EQ(read(temp_ / "jdk" / "conf" / "a.txt"), "a");
  EXPECT_TRUE(std::filesystem::is_directory(temp_ / "empty"));
  EXPECT_EQ(files_under(root_), 3u);
  EXPECT_FALSE(unpack_runtime_archive(temp_, "not a zip", true).error().rfind("read zip: ", 0));
}

TEST_F(Unpack, TarGzRewritesPathsKeepsExecBitsAndNeverOwners) {
  std::filesystem::create_directories(temp_);
  std::ofstream(temp_ / "stale-from-last-time") << "old";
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
  EXPECT_EQ(read(temp_ / "jdk-17" / "release"), "JAVA_VERSION=17");
  EXPECT_EQ(read(temp_ / "jdk-17" / "legal" / "java.base" / "LICENSE"), "l");
  EXPECT_FALSE(std::filesystem::exists(root_ / "escape"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "runtimes" / "escape2"));
}

TEST_F(Unpack, TarGzRefusesLinksOutsideAndWritesThroughLinks) {
  std::filesystem::create_directories(root_ / "victim");
  std::string outside_link = test::build_tar_gz({
      {"jdk/evil", "", ArchiveItem::Type::Symlink, 0777, "../../../victim"},
  });
  auto refused = unpack_runtime_archive(temp_, outside_link, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("extract tar.gz: ", 0), 0u);

  std::string absolute_link = test::build_tar_gz({{"jdk/abs", "", ArchiveItem::Type::Symlink, 0777, "/tmp"}});
  EXPECT_FALSE(unpack_runtime_archive(temp_, absolute_link, false));

  std::string through_link = test::build_tar_gz({
      {"jdk/inner", "", ArchiveItem::Type::Symlink, 0777, "."},
      {"jdk/inner/file", "through"},
  });
  EXPECT_FALSE(unpack_runtime_archive(temp_, through_link, false));
  EXPECT_EQ(files_under(root_ / "victim"), 0u);

  auto broken = unpack_runtime_archive(temp_, "not gzip at all", false);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().rfind("extract tar.gz: ", 0), 0u);
}

}  // namespace
}  // namespace tarnel::java
