/*
 * Tests the process layer: how find_program and spawn_process look up a program, what a child
 * inherits, how exit codes and kills are reported through wait and try_wait, how a child's streams
 * are handed out, run_and_capture with its timeout, and LockFile slots handed to a child.
 * ProcessTest gives each test a scratch folder, a ProgramSearchScope through which a test sets the
 * search list, and a cleanup list for files placed outside the scratch folder. Tests that change
 * the current folder move it back to the temp folder before they end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/program_search.hpp"
#include "support/fixture.hpp"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProcessTest : public ::testing::Test {
 protected:
  // Removes files created outside the scratch folder, such as next to the test executable; the
  // error_code form keeps a missing file from throwing.
  void TearDown() override {
    std::error_code ec;
    for (const auto& extra : cleanup_) fs::remove(extra, ec);
  }
  static fs::path script(const fs::path& where, const std::string& body) {
    test::write_script(where, body);
    return where;
  }
  // Reads until a zero-byte read marks end of stream; on a read error the failure is recorded and
  // the bytes read so far are returned.
  static std::string read_all(InputStream stream) {
    std::string out;
    char buffer[4096];
    while (true) {
      auto n = stream.read(buffer);
      EXPECT_TRUE(n) << n.error();
      if (!n || *n == 0) return out;
      out.append(buffer, *n);
    }
  }
  // On failure the result has exit code -100 and no output, so later comparisons fail instead of
  // value() throwing.
  static CapturedRun run(const std::string& program, const std::vector<std::string>& args) {
    auto result = run_and_capture(program, args, 10s);
    EXPECT_TRUE(result) << result.error();
    return result.value_or(CapturedRun{-100, ""});
  }

  test::ScratchFolder scratch_;
  fs::path dir_ = scratch_.path();
  test::ProgramSearchScope search_;
  std::vector<fs::path> cleanup_;
};

TEST_F(ProcessTest, BareNamesSearchOwnFolderThenAbsolutePathEntries) {
  auto first = script(dir_ / "first/tl-probe-tool", "echo first\n");
  auto second = script(dir_ / "second/tl-probe-tool", "echo second\n");
  script(dir_ / "here/tl-probe-tool", "echo current\n");
  fs::current_path(dir_ / "here");

  // The list "::.:here:<first>:<second>" holds empty entries, ".", a relative "here" and two
  // absolute folders; only the absolute ones are searched, so "first" wins although the current
  // folder also holds the tool.
  search_.use("::.:here:" + (dir_ / "first").string() + ":" + (dir_ / "second").string());
  EXPECT_EQ(find_program("tl-probe-tool"), first);
  EXPECT_EQ(run("tl-probe-tool", {}).output, "first\n");

  fs::remove(first);
  // With the first copy gone, the search falls through to the second folder.
  EXPECT_EQ(find_program("tl-probe-tool"), second);
  fs::remove(second);
  // Only the current folder (through "", "." and a relative entry) holds it: never used.
  EXPECT_EQ(find_program("tl-probe-tool"), std::nullopt);
  // spawn_process uses the same lookup and reports "program not found" when it fails.
  SpawnRequest request{.program = "tl-probe-tool"};
  auto child = spawn_process(request);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "program not found");
  fs::current_path(fs::temp_directory_path());

  // The launcher's own folder comes before the search.
  auto own = executable_path().parent_path() / ("tl-own-" + std::to_string(::getpid()));
  cleanup_.push_back(script(own, "echo own\n"));
  script(dir_ / "first" / own.filename(), "echo path\n");
  EXPECT_EQ(find_program(own.filename().string()), own);
}

TEST_F(ProcessTest, StartFailuresCarryTheSystemText) {
  auto not_executable = dir_ / "plain";
  std::ofstream(not_executable) << "data";
  SpawnRequest request{.program = not_executable.string()};
  // A file without execute permission fails at start with EACCES (13).
  EXPECT_EQ(spawn_process(request).error(), "Permission denied (os error 13)");
  request.program = (dir_ / "absent").string();
  EXPECT_EQ(spawn_process(request).error(), "No such file or directory (os error 2)");
  request.program = "/bin/true";
  // The program exists but the working folder does not, and the chdir failure is still reported as
  // a start failure with ENOENT (2).
  request.working_dir = dir_ / "no-folder";
  EXPECT_EQ(spawn_process(request).error(), "No such file or directory (os error 2)");
}

TEST_F(ProcessTest, ChildGetsNullInputOwnSessionAndNoDescriptorsOfOurs) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaky, 0);
  // The child prints the target of its standard input, the numbers of its open descriptors, then
  // its stat line; the stat line is the first one containing '(', which ends the descriptor list.
  SpawnRequest request{.program = "/bin/sh",
                       .args = {"-c", "readlink /proc/self/fd/0; ls /proc/self/fd; cat /proc/self/stat"}};
  auto child = spawn_process(request);
  ASSERT_TRUE(child) << child.error();
  auto out = read_all((*child)->take_stdout());
  (*child)->take_stderr().close();
  EXPECT_EQ((*child)->wait().value(), 0);
  ::close(leaky);

  std::istringstream lines(out);
  std::string stdin_target;
  std::getline(lines, stdin_target);
  EXPECT_EQ(stdin_target, "/dev/null");
  std::vector<std::string> fds;
  std::string line;
  while (std::getline(lines, line) && line.find('(') == std::string::npos) fds.push_back(line);
  // 0, 1, 2 and the folder that ls itself reads.
  EXPECT_EQ(fds.size(), 4u) << out;
  // /proc/self/stat: pid (comm) state ppid pgrp session ...
  std::istringstream stat(line.substr(line.rfind(')') + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0;
  // Reads the four fields after the command name: state, parent pid, process group and session.
  stat >> state >> ppid >> pgrp >> session;
  // The session id equals the child's pid, so the child leads a session of its own, separate from
  // this process's session.
  EXPECT_EQ(session, (*child)->pid());
  EXPECT_NE(session, ::getsid(0));
}

// The quick child's output must reach end of stream when it exits, although the slow child was
// started afterwards; if the slow child still held the quick one's write end, the read would wait
// 600 seconds.
TEST_F(ProcessTest, ReaderSeesEndWhileAnotherChildRuns) {
  SpawnRequest quick{.program = "/bin/sh", .args = {"-c", "echo done"}};
  auto first = spawn_process(quick);
  ASSERT_TRUE(first);
  SpawnRequest slow{.program = "/bin/sleep", .args = {"600"}};
  auto second = spawn_process(slow);
  ASSERT_TRUE(second);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_all((*first)->take_stdout()), "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 120s);
  EXPECT_TRUE((*second)->kill());
  // A killed child's wait answers 1, not a signal-derived code.
  EXPECT_EQ((*second)->wait().value(), 1);
  EXPECT_EQ((*first)->wait().value(), 0);
}

TEST_F(ProcessTest, ExitCodes) {
  struct Case {
    std::string script;
    int code;
  };
  // Normal exits pass their code through; a death by signal answers 128 plus the signal number:
  // TERM 15 gives 143, KILL 9 gives 137 and SEGV 11 gives 139.
  for (const auto& c : std::vector<Case>{{"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"kill -TERM $$", 143},
                                         {"kill -KILL $$", 137}, {"kill -SEGV $$", 139}}) {
    SpawnRequest request{.program = "/bin/sh", .args = {"-c", c.script}, .out = Stdio::null(), .err = Stdio::null()};
    auto child = spawn_process(request);
    ASSERT_TRUE(child);
    EXPECT_EQ((*child)->wait().value(), c.code) << c.script;
    // A reaped child keeps answering its code, and a kill no longer reaches anything.
    EXPECT_EQ((*child)->try_wait().value(), std::optional<int>(c.code));
    EXPECT_TRUE((*child)->kill());
    EXPECT_EQ((*child)->try_wait().value(), std::optional<int>(c.code));
  }
}

TEST_F(ProcessTest, KillAnswersOneAndTryWaitDoesNotBlock) {
  SpawnRequest request{.program = "/bin/sleep", .args = {"30"}, .out = Stdio::null(), .err = Stdio::null()};
  auto child = spawn_process(request);
  ASSERT_TRUE(child);
  // A running child gives an empty optional at once, without blocking.
  EXPECT_EQ((*child)->try_wait().value(), std::optional<int>());
  EXPECT_TRUE((*child)->kill());
  EXPECT_EQ((*child)->wait().value(), 1);
}

TEST_F(ProcessTest, ChildWritesIntoAGivenFile) {
  auto log = dir_ / "out.log";
  // The same file serves as both out and err, so both streams share one file offset and the lines
  // keep the order in which they were written.
  auto file = OutputFile::open(log, {.mode = fs::perms(0644)});
  ASSERT_TRUE(file) << file.error();
  SpawnRequest request{.program = "/bin/sh",
                       .args = {"-c", "echo one; echo two >&2; echo three; pwd >&2"},
                       .working_dir = dir_,
                       .out = Stdio::to(*file),
                       .err = Stdio::to(*file)};
  auto child = spawn_process(request);
  // The file is closed in this process right after the spawn; the child keeps writing through its
  // own descriptors.
  ASSERT_TRUE(file->close());
  ASSERT_TRUE(child);
  EXPECT_EQ((*child)->wait().value(), 0);
  // The folder printed by pwd is compared with the canonical form of dir_.
  EXPECT_EQ(test::read_file(log), "one\ntwo\nthree\n" + fs::canonical(dir_).string() + "\n");

  // A closed file is refused instead of leaving the child our own stream.
  request.out = Stdio::to(*file);
  EXPECT_EQ(spawn_process(request).error(), "Bad file descriptor (os error 9)");
}

TEST_F(ProcessTest, StreamsOfAChildAreTakenOnce) {
  SpawnRequest request{.program = "/bin/sh", .args = {"-c", "echo out; echo err >&2"}};
  auto child = spawn_process(request);
  ASSERT_TRUE(child) << child.error();
  auto out = (*child)->take_stdout();
  EXPECT_TRUE(out.is_open());
  // A second take returns a stream that is not open.
  EXPECT_FALSE((*child)->take_stdout().is_open());
  EXPECT_EQ(read_all(std::move(out)), "out\n");
  EXPECT_EQ(read_all((*child)->take_stderr()), "err\n");
  EXPECT_EQ((*child)->wait().value(), 0);

  // With out set to null the child has no stdout pipe, so take_stdout gives a closed stream whose
  // read fails with EBADF (9).
  request.out = Stdio::null();
  auto quiet = spawn_process(request);
  ASSERT_TRUE(quiet) << quiet.error();
  auto none = (*quiet)->take_stdout();
  EXPECT_FALSE(none.is_open());
  char byte;
  EXPECT_EQ(none.read(std::span(&byte, 1)).error(), "Bad file descriptor (os error 9)");
  (void)(*quiet)->wait();
}

TEST_F(ProcessTest, RelativeProgramIsTakenFromOurFolderNotTheChilds) {
  script(dir_ / "tool", "echo ran\n");
  fs::create_directories(dir_ / "elsewhere");
  fs::current_path(dir_);
  // "./tool" is resolved against this process's current folder, dir_, and not against the working
  // folder "elsewhere", which holds no tool.
  SpawnRequest request{.program = "./tool", .working_dir = dir_ / "elsewhere"};
  auto child = spawn_process(request);
  fs::current_path(fs::temp_directory_path());
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_all((*child)->take_stdout()), "ran\n");
  EXPECT_EQ((*child)->wait().value(), 0);
}

TEST_F(ProcessTest, RunAndCaptureTakesBothStreamsAndHonoursTheTimeout) {
  // Both streams land in one output in the order they were written, and the exit code 3 comes back
  // unchanged.
  auto done = run("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(done.exit_code, 3);
  EXPECT_EQ(done.output, "out\nerr\n");

  auto start = std::chrono::steady_clock::now();
  // The 200 ms limit ends a 600-second sleep with the error text; the 120-second bound only
  // catches a limit that is ignored.
  auto hung = run_and_capture("/bin/sleep", {"600"}, 200ms);
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error(), "timed out after 200 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 120s);

  // Output closed early, process still running: the timeout still holds.
  auto lingering = run_and_capture("/bin/sh", {"-c", "exec >/dev/null 2>&1; exec sleep 600"}, 200ms);
  ASSERT_FALSE(lingering);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 240s);
}

}  // namespace
}  // namespace tarnel::platform

namespace tarnel::platform {
namespace {

// try_take(n) takes slot n of the lock for this open file; a second open is a separate holder and
// cannot take a slot the first holds. Handing the lock in SpawnRequest gives the child descriptor
// 3 on the lock file, so after this process closes its copy the child alone holds both slots until
// it exits.
TEST_F(ProcessTest, ChildHoldsAHandedLockForItsLifeAndNothingElseOfOurs) {
  const auto path = dir_ / "folder.lock";
  const auto go = dir_ / "go";
  // A named pipe the child reads from: the child blocks there, which keeps it and its lock alive
  // until the test writes a line.
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  auto lock = LockFile::open(path);
  ASSERT_TRUE(lock) << lock.error();
  ASSERT_TRUE(lock->try_take(0).value());
  ASSERT_TRUE(lock->try_take(1).value());
  // Another open of the file is another holder, also in this process.
  auto other = LockFile::open(path);
  ASSERT_TRUE(other) << other.error();
  EXPECT_FALSE(other->try_take(0).value());

  // The child reports its descriptors into "fds.part" and renames it, so wait_for_file sees a
  // complete list before the child blocks on "go".
  const std::string script = "cd '" + dir_.string() + "' && { readlink /proc/self/fd/3; ls /proc/self/fd; } > fds.part" +
                             " && mv fds.part fds && read line < go";
  SpawnRequest request{.program = "/bin/sh", .args = {"-c", script}, .out = Stdio::null(), .err = Stdio::null(),
                       .lock = &*lock};
  auto child = spawn_process(request);
  ASSERT_TRUE(child) << child.error();
  // Closing this process's copy leaves the child as the only holder.
  lock->close();
  std::istringstream fds(test::wait_for_file(dir_ / "fds"));
  std::string target;
  std::getline(fds, target);
  EXPECT_EQ(fs::path(target), path);
  std::vector<std::string> listed;
  for (std::string line; std::getline(fds, line);) listed.push_back(line);
  // 0, 1, 2, the lock and the folder that ls itself reads.
  EXPECT_EQ(listed.size(), 5u);

  // The child alone holds both slots now.
  EXPECT_FALSE(other->try_take(0).value());
  // taken_elsewhere reports that slot 1 is held by another holder, without taking it.
  EXPECT_TRUE(other->taken_elsewhere(1).value());
  test::write_file(go, "go\n");
  EXPECT_EQ((*child)->wait().value(), 0);
  // Once the child has exited, both slots are free again.
  EXPECT_FALSE(other->taken_elsewhere(1).value());
  EXPECT_TRUE(other->try_take(0).value());
}

}  // namespace
}  // namespace tarnel::platform
