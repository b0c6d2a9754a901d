#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnel::platform {

namespace detail {
class Descriptor;     // the system's side of an open file, owned by the platform implementation
struct StreamAccess;  // how the platform implementation reaches it
}  // namespace detail

// The cause given for a FIFO, a device or a socket where a file was expected.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// The whole content of `file`. A failure says whether the file is missing, and its cause in
// the form of every operating-system cause ("<message> (os error <code>)"). Something at `file`
// (links followed) that is neither a file nor a folder is never opened: it fails as `special`,
// with the cause `kNotRegularFile`.
struct ReadFileError {
  bool missing = false;
  std::string cause;
  bool special = false;
};
std::expected<std::string, ReadFileError> read_file(const std::filesystem::path& file);

// Renames `from` to `to` in the same folder, only while nothing is at `to`: a file already
// there is never replaced (`taken` says so). A link at `from` is moved as the link it is.
// Fails with the system's cause.
struct MoveError {
  bool taken = false;
  std::string cause;
};
std::expected<void, MoveError> move_without_replacing(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

// Removes `file` (never a folder); one that is not there counts as removed. Fails with the
// system's cause.
Result<void> remove_file(const std::filesystem::path& file);

// A file (or the write end of a pipe) being written in pieces: a download, an unpacked entry,
// a log. Failures are the system's cause ("<message> (os error <code>)"). Closed, if still
// open, when destroyed.
class OutputFile {
 public:
  enum class Create { Truncate, New };  // New: the file must not exist yet
  struct Options {
    Create create = Create::Truncate;
    std::filesystem::perms mode = std::filesystem::perms(0666);  // narrowed by the umask
    bool follow_link = true;  // false: a link at `path` is refused, not written through
    // Every write goes to the end of the file as it is then, also when others write it too.
    bool append = false;
  };
  static Result<OutputFile> open(const std::filesystem::path& path, const Options& options);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // All of `bytes`, retrying interrupted writes.
  Result<void> write(std::string_view bytes);
  // Sets the mode exactly, whatever the umask took.
  Result<void> set_mode(std::filesystem::perms mode);
  Result<void> close();
  bool is_open() const;

 private:
  friend struct detail::StreamAccess;
  explicit OutputFile(std::unique_ptr<detail::Descriptor> descriptor);
  std::unique_ptr<detail::Descriptor> descriptor_;
};

// The read end of a pipe, such as a child's standard output. Closed, if still open, when
// destroyed; reading a closed one fails.
class InputStream {
 public:
  InputStream();
  InputStream(InputStream&& other) noexcept;
  InputStream& operator=(InputStream&& other) noexcept;
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  ~InputStream();

  // Waits for bytes and puts up to `buffer.size()` of them there: how many, 0 at the end of the
  // stream. Interrupted reads are retried; a failure is the system's cause.
  Result<std::size_t> read(std::span<char> buffer);
  void close();
  bool is_open() const;

 private:
  friend struct detail::StreamAccess;
  explicit InputStream(std::unique_ptr<detail::Descriptor> descriptor);
  std::unique_ptr<detail::Descriptor> descriptor_;
};

// A pipe: what is written to `write` is read from `read`. Both ends are ours alone (a child
// gets only what a spawn hands it). Fails with the system's cause.
struct Pipe {
  InputStream read;
  OutputFile write;
};
Result<Pipe> open_pipe();

// Creates the folder `path` (not its parents) with `mode`, narrowed by the umask; one that is
// already there counts as created. Fails with the system's cause.
Result<void> create_folder(const std::filesystem::path& path, std::filesystem::perms mode);

struct AtomicWriteOptions {
  std::filesystem::perms create_mode = std::filesystem::perms(0666);
  // Set on the open file, so the umask does not narrow it (or so a leftover temporary file gets
  // the right mode back).
  std::optional<std::filesystem::perms> final_mode;
  // true: a leftover file at the temporary path is truncated and reused (the name is one the
  // caller owns, such as one with its process id); false: the temporary must not exist yet.
  bool reuse_temporary = false;
  // Flush the folder after the rename, so that the rename itself survives a crash.
  bool sync_folder = false;
  // Called once the bytes are on disk, just before the rename (to move aside what `target`
  // holds). A failure it answers fails the write at the rename step, with that cause.
  std::function<Result<void>()> before_rename;
};

struct AtomicWriteError {
  enum class Step { Create, Write, Rename };
  Step step;
  std::string message;  // the system's own words ("File exists")
  std::string cause;    // the same as "<message> (os error <code>)"
};

// Replaces `target` with `bytes` through `temporary` (a path in the same folder): the bytes are
// written there, flushed to disk and the file renamed over `target`, so a reader sees either
// the old or the new content. The temporary file is removed on any failure after its creation.
std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                            const std::filesystem::path& temporary,
                                                            std::string_view bytes,
                                                            const AtomicWriteOptions& options = {});

}  // namespace tarnel::platform
