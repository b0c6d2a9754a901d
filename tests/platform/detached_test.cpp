/*
 * Tests spawn_detached and random_bytes. A shell script stands in for a viewer and records each
 * argument it receives into a file that appears only when complete, so the tests wait on that file
 * and not on the child. A scan of /proc checks that the detached child does not linger unreaped.
 * Bare-name lookup is tested with the search list narrowed through ProgramSearchScope.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "platform/random.hpp"
#include "support/driver.hpp"
#include "support/program_search.hpp"
#include "support/fixture.hpp"

namespace fs = std::filesystem;
using tarnel::test::wait_for_file;

namespace {

// A viewer stand-in that records its arguments, one a line, then exits.
fs::path make_recorder(const fs::path& dir, const fs::path& record) {
  auto program = dir / "viewer";
  // The list is written under a ".part" name and then renamed, so wait_for_file never sees a
  // half-written record.
  auto part = record.string() + ".part";
  // The extra line on standard output shows that the child may write to its output without the
  // test having to read it.
  tarnel::test::write_script(program, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + part +
                                          "'\necho to-stdout\n/bin/mv '" + part + "' '" + record.string() + "'\n");
  return program;
}

// Counts processes whose parent is this process and whose state is Z, that is, children that have
// exited but were not reaped.
int zombie_children() {
  int count = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    // A process that ends between the listing and the open gives no line and is skipped.
    if (!std::getline(stat, line)) continue;
    // The command name is in parentheses and may itself hold spaces or ')', so the last ')' is
    // used and the state starts two characters later; for "123 (a b) Z 456 ..." the rest reads "Z
    // 456 ...".
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    if (rest >> state >> ppid && ppid == ::getpid() && state == 'Z') ++count;
  }
  return count;
}

}  // namespace

TEST(SpawnDetached, PassesEachArgumentWholeAndReapsTheChild) {
  tarnel::test::ScratchFolder dir;
  auto record = dir.path() / "args";
  auto program = make_recorder(dir.path(), record);
  // The first argument holds a space, '$', '?' and ';', which a shell would split or expand, so
  // getting it back intact shows it reached the program as one argument.
  ASSERT_TRUE(tarnel::platform::spawn_detached(program.string(), {"https://example.com/a b?c=$HOME;x", "--two"}));
  EXPECT_EQ(wait_for_file(record), "https://example.com/a b?c=$HOME;x\n--two\n");
  // Reaping can trail the child's exit, so the count is polled for up to 60 seconds before the
  // final check.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (zombie_children() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(zombie_children(), 0);
}

TEST(SpawnDetached, LooksBareNamesUpInAbsolutePathEntriesOnly) {
  tarnel::test::ScratchFolder dir;
  auto record = dir.path() / "args";
  make_recorder(dir.path(), record);
  std::string old_cwd = fs::current_path();
  fs::current_path(dir.path());
  // The list holds a relative entry, "." and the scratch folder; the program is found only through
  // the absolute entry, because the relative entries are not used even though the current folder
  // holds it.
  tarnel::test::ProgramSearchScope search("relative:.:" + dir.path().string());
  auto found = tarnel::platform::spawn_detached("viewer", {"x"});
  // Now only relative and empty entries remain, so the copy in the current folder must not be
  // found.
  search.use("relative::.");
  auto not_found = tarnel::platform::spawn_detached("viewer", {"x"});
  fs::current_path(old_cwd);
  ASSERT_TRUE(found);
  EXPECT_EQ(wait_for_file(record), "x\n");
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error(), "No such file or directory (os error 2)");
}

TEST(SpawnDetached, ReportsAProgramThatCannotStart) {
  tarnel::test::ScratchFolder dir;
  EXPECT_EQ(tarnel::platform::spawn_detached((dir.path() / "missing").string(), {}).error(),
            "No such file or directory (os error 2)");
  auto not_executable = dir.path() / "plain";
  std::ofstream(not_executable) << "text";
  ::chmod(not_executable.c_str(), 0644);
  // The permission case is checked only when not running as root.
  if (::geteuid() != 0) {
    EXPECT_EQ(tarnel::platform::spawn_detached(not_executable.string(), {}).error(),
              "Permission denied (os error 13)");
  }
}

TEST(RandomBytes, GivesTheRequestedCountOfFreshBytes) {
  // A count of zero gives an empty string; two 32-byte draws are expected to differ.
  EXPECT_EQ(tarnel::platform::random_bytes(0), "");
  auto a = tarnel::platform::random_bytes(32), b = tarnel::platform::random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}
