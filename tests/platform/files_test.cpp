/*
 * Tests the file helpers: write_file_atomically, move_without_replacing, appending OutputFile
 * handles and open_pipe. Each test gets a fresh scratch folder through the AtomicWrite fixture,
 * which the later fixtures reuse under other names. An atomic write goes to a named temporary that
 * is then renamed over the target; the failure tests check that each failing step names itself
 * (Create or Rename) and carries the system's text in the form "text (os error N)", while the
 * target and any file the writer did not create stay untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <span>

#include "platform/files.hpp"
#include "support/fixture.hpp"

namespace fs = std::filesystem;
using tarnel::platform::AtomicWriteError;
using tarnel::platform::write_file_atomically;

namespace {

class AtomicWrite : public ::testing::Test {
 protected:
  // Masks with 07777 so that only permission bits, including setuid, setgid and sticky, are
  // compared and the file type bits are not.
  static mode_t mode_of(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
  tarnel::test::ScratchFolder scratch_;
  // Set from scratch_ because members are initialised in declaration order; placing this field
  // first would read an unconstructed folder.
  fs::path dir_ = scratch_.path();
};

TEST_F(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporary) {
  auto target = dir_ / "doc.json";
  std::ofstream(target) << "old content that is longer";
  // 3 << 20 is 3,145,728 bytes, well beyond a single small write, so every byte must reach the
  // file before the rename.
  std::string big(3 << 20, 'x');
  ASSERT_TRUE(write_file_atomically(target, dir_ / ".doc.tmp", big, {.sync_folder = true}));
  EXPECT_EQ(tarnel::test::read_file(target), big);
  EXPECT_FALSE(fs::exists(dir_ / ".doc.tmp"));
}

TEST_F(AtomicWrite, FinalModeIsAppliedDespiteTheUmask) {
  // A 077 mask would strip group and other bits from the created file, so 0755 can only result if
  // the final mode is applied explicitly; the mask is restored before any assertion so a failure
  // cannot leave it set for later tests.
  auto old_mask = ::umask(077);
  auto written = write_file_atomically(dir_ / "tool", dir_ / ".tool.tmp", "#!", {.create_mode = fs::perms(0700), .final_mode = fs::perms(0755)});
  ::umask(old_mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(mode_of(dir_ / "tool"), 0755u);
}

TEST_F(AtomicWrite, ExistingTemporaryIsRefusedUnlessReuseIsAsked) {
  auto target = dir_ / "jar";
  auto temporary = dir_ / "jar.tmp-1";
  // The foreign file is longer than "new", so if it were reused without truncation a tail would
  // remain and the later content check would fail.
  std::ofstream(temporary) << "somebody else's file, longer than the new bytes";
  ::chmod(temporary.c_str(), 0644);

  // Default options refuse an existing temporary with EEXIST (17), since the writer cannot tell
  // whose file it is.
  auto refused = write_file_atomically(target, temporary, "new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().step, AtomicWriteError::Step::Create);
  EXPECT_EQ(refused.error().cause, "File exists (os error 17)");
  EXPECT_TRUE(fs::exists(temporary)) << "a file we did not create is never removed";
  EXPECT_FALSE(fs::exists(target));

  // With reuse_temporary the existing file is taken over, and its 0644 mode is replaced by the
  // requested 0600.
  ASSERT_TRUE(write_file_atomically(target, temporary, "new",
                                    {.create_mode = fs::perms(0600), .final_mode = fs::perms(0600), .reuse_temporary = true}));
  EXPECT_EQ(tarnel::test::read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST_F(AtomicWrite, TemporaryThatIsALinkIsNotFollowed) {
  auto elsewhere = dir_ / "elsewhere";
  std::ofstream(elsewhere) << "keep";
  // The temporary name is a symbolic link to another file; even with reuse requested the write
  // must fail at Create and leave the linked file holding "keep".
  fs::create_symlink(elsewhere, dir_ / "cookies.tmp");
  auto written = write_file_atomically(dir_ / "cookies", dir_ / "cookies.tmp", "secret", {.reuse_temporary = true});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().step, AtomicWriteError::Step::Create);
  EXPECT_EQ(tarnel::test::read_file(elsewhere), "keep");
}

TEST_F(AtomicWrite, FailedRenameRemovesTheTemporaryAndKeepsTheTarget) {
  auto target = dir_ / "busy";
  fs::create_directories(target / "inside");  // a non-empty folder cannot be renamed over
  auto written = write_file_atomically(target, dir_ / ".busy.tmp", "bytes");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().step, AtomicWriteError::Step::Rename);
  // After a failed rename the temporary, which the writer did create, is removed.
  EXPECT_FALSE(fs::exists(dir_ / ".busy.tmp"));
  EXPECT_TRUE(fs::is_directory(target / "inside"));
}

TEST_F(AtomicWrite, UnwritableFolderFailsAtCreation) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  // With only read and execute on the folder, entries can be listed but not created, so the first
  // step fails with EACCES (13).
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  auto written = write_file_atomically(dir_ / "doc", dir_ / ".doc.tmp", "bytes");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().step, AtomicWriteError::Step::Create);
  EXPECT_EQ(written.error().cause, "Permission denied (os error 13)");
}

using MoveWithoutReplacing = AtomicWrite;  // the same scratch folder

TEST_F(MoveWithoutReplacing, MovesOnlyToAFreeName) {
  using tarnel::platform::move_without_replacing;
  tarnel::test::write_file(dir_ / "doc", "damaged");
  tarnel::test::write_file(dir_ / "kept", "kept earlier");
  // The destination exists, so the move is refused with taken set and both files keep their bytes.
  auto refused = move_without_replacing(dir_ / "doc", dir_ / "kept");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().taken);
  EXPECT_EQ(refused.error().cause, "File exists (os error 17)");
  EXPECT_EQ(tarnel::test::read_file(dir_ / "kept"), "kept earlier");
  EXPECT_EQ(tarnel::test::read_file(dir_ / "doc"), "damaged");

  ASSERT_TRUE(move_without_replacing(dir_ / "doc", dir_ / "kept-2"));
  EXPECT_EQ(tarnel::test::read_file(dir_ / "kept-2"), "damaged");
  EXPECT_FALSE(fs::exists(dir_ / "doc"));

  // The source is already gone, so taken is false, which tells a missing source apart from an
  // occupied destination.
  auto missing = move_without_replacing(dir_ / "doc", dir_ / "kept-3");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().taken);
  EXPECT_EQ(missing.error().cause, "No such file or directory (os error 2)");

  // A link moves as the link it is.
  fs::create_symlink("nowhere", dir_ / "link");
  // The link points at nothing, so only a move of the link itself, not of its target, can succeed
  // and keep the text "nowhere".
  ASSERT_TRUE(move_without_replacing(dir_ / "link", dir_ / "moved-link"));
  EXPECT_EQ(fs::read_symlink(dir_ / "moved-link"), "nowhere");
}

// Two writers of one log, the second emptying it: the first goes on at the new end, leaving no
// hole of zeros where its old position was.
using OutputFiles = AtomicWrite;  // the same scratch folder

TEST_F(OutputFiles, AppendingFilesWriteAtTheEndAfterATruncation) {
  using tarnel::platform::OutputFile;
  auto log = dir_ / "game.log";
  OutputFile::Options append{.mode = fs::perms(0644), .append = true};
  auto earlier = OutputFile::open(log, append);
  ASSERT_TRUE(earlier) << earlier.error();
  ASSERT_TRUE(earlier->write("an earlier game's long first line\n"));
  auto later = OutputFile::open(log, append);
  ASSERT_TRUE(later) << later.error();
  ASSERT_TRUE(later->write("later\n"));
  // Opening "later" emptied the file, and "later\n" now ends at offset 6; in append mode this
  // write lands there, not at offset 34 where "earlier" had stopped, which would leave 28 zero
  // bytes in between.
  ASSERT_TRUE(earlier->write("earlier\n"));
  ASSERT_TRUE(earlier->close());
  ASSERT_TRUE(later->close());
  EXPECT_EQ(tarnel::test::read_file(log), "later\nearlier\n");
}

TEST(Pipe, WhatIsWrittenIsReadUntilTheWriteEndCloses) {
  auto pipe = tarnel::platform::open_pipe();
  ASSERT_TRUE(pipe) << pipe.error();
  ASSERT_TRUE(pipe->write.write("abc"));
  char buffer[4] = {};
  // Three bytes fill a four-byte buffer, so the zeroed last byte ends the string for EXPECT_STREQ.
  EXPECT_EQ(pipe->read.read(std::span(buffer, 3)).value(), 3u);
  EXPECT_STREQ(buffer, "abc");
  ASSERT_TRUE(pipe->write.close());
  // Once the only write end is closed, a read returns 0 for end of stream.
  EXPECT_EQ(pipe->read.read(buffer).value(), 0u);
  // A closed file reports the system's cause.
  EXPECT_EQ(pipe->write.write("x").error(), "Bad file descriptor (os error 9)");

  // Once the read end has gone, writing fails instead of filling the pipe.
  auto other = tarnel::platform::open_pipe();
  ASSERT_TRUE(other);
  other->read.close();
  // SIGPIPE is ignored so that the write returns EPIPE (32) instead of the signal ending the test
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(other->write.write("x").error(), "Broken pipe (os error 32)");
}

}  // namespace
