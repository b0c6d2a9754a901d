/*
 * Tests the Java probing helpers against real scripts and folders. parse_java_major takes a major
 * version out of `java -version` text. run_java_version runs a program and gives back what it
 * wrote to standard error. probe_java_major joins the two to check a program against a wanted
 * major. find_java_binary searches a folder tree for bin/java. The run and search tests build
 * small shell scripts and folder trees inside a scratch folder that the fixture creates for each
 * test.
 */
#include "java/probe.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "support/fixture.hpp"

namespace tarnel::java {
namespace {

// Fixture giving each test its own scratch folder. root_ can be set from scratch_ because scratch_
// is declared first, and members are initialised in declaration order.
class TempFolder : public ::testing::Test {
 protected:
  // Adds a trailing newline to the body before test::write_script writes it.
  static void script(const std::filesystem::path& path, const std::string& body) { test::write_script(path, body + "\n"); }
  test::ScratchFolder scratch_;
  std::filesystem::path root_ = scratch_.path();
};

TEST(ParseJavaMajor, EveryGeneration) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> major;
  };
  // Rules shown by the cases: a legacy "1.x" string gives its second number ("1.8.0_292" gives 8).
  // Otherwise the leading number counts, whether it ends at '.', '-', '+' or the quote, and
  // leading zeros are accepted ("017.0.1" gives 17). Lines before the version line are passed
  // over. A bare "1", an empty or unclosed quote, a non-digit start, "1." with nothing after, or a
  // number above the 32-bit range (99999999999 is past 4294967295) give nullopt.
  for (const auto& c : {
           Case{"openjdk version \"17.0.2\" 2022-01-18\nOpenJDK Runtime", 17},
           Case{"java version \"1.8.0_292\"\nJava(TM) SE", 8},
           Case{"openjdk version \"21-ea\" 2023-09-19", 21},
           Case{"openjdk version \"11+28\"", 11},
           Case{"openjdk version \"21\" 2023-09-19", 21},
           Case{"openjdk version \"017.0.1\"", 17},
           Case{"Picked up _JAVA_OPTIONS: -Xmx1g\nopenjdk version \"16.0.2\"", 16},
           Case{"openjdk version \"1\"", std::nullopt},
           Case{"openjdk version \"\"", std::nullopt},
           Case{"openjdk version \"17", std::nullopt},
           Case{"Error: could not open file", std::nullopt},
           Case{"openjdk version \"x17\"", std::nullopt},
           Case{"openjdk version \"99999999999\"", std::nullopt},
           Case{"openjdk version \"1.\"", std::nullopt},
       }) {
    // Streaming c.text names the failing case in the failure message.
    EXPECT_EQ(parse_java_major(c.text), c.major) << c.text;
  }
}

using RunVersion = TempFolder;

// A non-zero exit still yields text when standard error had some. Exit 0 with no output yields "",
// which matches no major. A non-zero exit with nothing on standard error, or a program that does
// not exist, yields no value.
TEST_F(RunVersion, NonZeroExitWithTextStillGivesText) {
  script(root_ / "j1", "echo 'openjdk version \"17.0.9\"' >&2; exit 1");
  auto text = run_java_version((root_ / "j1").string());
  ASSERT_TRUE(text);
  EXPECT_TRUE(probe_java_major(root_ / "j1", 17));
  EXPECT_FALSE(probe_java_major(root_ / "j1", 21));
  script(root_ / "silent", "exit 0");
  auto silent = run_java_version((root_ / "silent").string());
  ASSERT_TRUE(silent);
  EXPECT_EQ(*silent, "");
  EXPECT_FALSE(probe_java_major(root_ / "silent", 17));
  script(root_ / "failing", "exit 3");
  EXPECT_FALSE(run_java_version((root_ / "failing").string()));
  EXPECT_FALSE(run_java_version((root_ / "missing").string()));
  // Only standard error counts: a version line on standard output is discarded.
  script(root_ / "stdout-only", "echo 'openjdk version \"17.0.9\"'; exit 0");
  EXPECT_EQ(run_java_version((root_ / "stdout-only").string()), "");
  EXPECT_FALSE(probe_java_major(root_ / "stdout-only", 17));
  script(root_ / "stdout-failing", "echo 'openjdk version \"17.0.9\"'; exit 1");
  EXPECT_FALSE(run_java_version((root_ / "stdout-failing").string()));
  // With versions on both streams, only the standard-error one (17) is matched, so asking for 21
  // fails.
  script(root_ / "both", "echo 'java version \"21\"'; echo 'openjdk version \"17.0.9\"' >&2");
  EXPECT_TRUE(probe_java_major(root_ / "both", 17));
  EXPECT_FALSE(probe_java_major(root_ / "both", 21));
}

using FindJava = TempFolder;

// An absent root finds nothing. Only the exact names bin and java match, so Bin/java and bin/JAVA
// are ignored. A directory symlink is not followed even when it leads to a real bin/java.
TEST_F(FindJava, DepthFirstCaseSensitiveAndNeverThroughLinks) {
  EXPECT_FALSE(find_java_binary(root_ / "absent"));
  std::filesystem::create_directories(root_ / "rt" / "jdk" / "Bin");
  std::ofstream(root_ / "rt" / "jdk" / "Bin" / "java") << "x";
  std::filesystem::create_directories(root_ / "rt" / "jdk" / "bin");
  std::ofstream(root_ / "rt" / "jdk" / "bin" / "JAVA") << "x";
  EXPECT_FALSE(find_java_binary(root_ / "rt"));

  std::filesystem::create_directories(root_ / "elsewhere" / "bin");
  std::ofstream(root_ / "elsewhere" / "bin" / "java") << "x";
  std::filesystem::create_directory_symlink(root_ / "elsewhere", root_ / "rt" / "linked");
  EXPECT_FALSE(find_java_binary(root_ / "rt"));

  std::ofstream(root_ / "rt" / "jdk" / "bin" / "java") << "x";
  // Once rt/jdk/bin/java exists it is found under the nested jdk folder, so a match need not sit
  // directly below the root.
  EXPECT_EQ(find_java_binary(root_ / "rt"), root_ / "rt" / "jdk" / "bin" / "java");
  // A link named java inside bin is a match (it is not a folder).
  std::filesystem::create_directories(root_ / "rt2" / "bin");
  // create_symlink(target, link) makes rt2/bin/java point at the real binary; the path returned is
  // the link itself, not where it leads.
  std::filesystem::create_symlink(root_ / "rt" / "jdk" / "bin" / "java", root_ / "rt2" / "bin" / "java");
  EXPECT_EQ(find_java_binary(root_ / "rt2"), root_ / "rt2" / "bin" / "java");
}

}  // namespace
}  // namespace tarnel::java
