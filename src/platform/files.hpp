#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::platform {

// Writes all of `bytes` to `fd`, retrying interrupted writes. Answers 0 or the errno of the
// failed write.
int write_all(int fd, std::string_view bytes);

// The whole content of `file`. A failure says whether the file is missing, and its cause in
// the form of every operating-system cause ("<message> (os error <code>)").
struct ReadFileError {
  bool missing = false;
  std::string cause;
};
std::expected<std::string, ReadFileError> read_file(const std::filesystem::path& file);

// Removes `file` (never a folder); one that is not there counts as removed. Fails with the
// system's cause.
std::expected<void, std::string> remove_file(const std::filesystem::path& file);

// A file being written in pieces (a download, an unpacked entry). Failures are the system's
// cause ("<message> (os error <code>)"). Closed, if still open, when destroyed.
class OutputFile {
 public:
  enum class Create { Truncate, New };  // New: the file must not exist yet
  struct Options {
    Create create = Create::Truncate;
    std::filesystem::perms mode = std::filesystem::perms(0666);  // narrowed by the umask
    bool follow_link = true;  // false: a link at `path` is refused, not written through
  };
  static std::expected<OutputFile, std::string> open(const std::filesystem::path& path, const Options& options);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // All of `bytes`, retrying interrupted writes.
  std::expected<void, std::string> write(std::string_view bytes);
  // Sets the mode exactly, whatever the umask took.
  std::expected<void, std::string> set_mode(std::filesystem::perms mode);
  std::expected<void, std::string> close();
  bool is_open() const { return descriptor_ >= 0; }

 private:
  explicit OutputFile(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

// Creates the folder `path` (not its parents) with `mode`, narrowed by the umask; one that is
// already there counts as created. Fails with the system's cause.
std::expected<void, std::string> create_folder(const std::filesystem::path& path, std::filesystem::perms mode);

struct AtomicWriteOptions {
  std::filesystem::perms create_mode = std::filesystem::perms(0666);
  // Applied with fchmod once the file is open, so the umask does not narrow it (or so a
  // leftover temporary file gets the right mode back).
  std::optional<std::filesystem::perms> final_mode;
  // true: a leftover file at the temporary path is truncated and reused (the name is one the
  // caller owns, such as one with its process id); false: the temporary must not exist yet.
  bool reuse_temporary = false;
  // Flush the folder after the rename, so that the rename itself survives a crash.
  bool sync_folder = false;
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
