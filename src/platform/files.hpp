#pragma once
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnel::platform {

// Writes all of `bytes` to `fd`, retrying interrupted writes. Answers 0 or the errno of the
// failed write.
int write_all(int fd, std::string_view bytes);

struct AtomicWriteOptions {
  mode_t create_mode = 0666;
  // Applied with fchmod once the file is open, so the umask does not narrow it (or so a
  // leftover temporary file gets the right mode back).
  std::optional<mode_t> final_mode;
  // true: a leftover file at the temporary path is truncated and reused (the name is one the
  // caller owns, such as one with its process id); false: the temporary must not exist yet.
  bool reuse_temporary = false;
  // Flush the folder after the rename, so that the rename itself survives a crash.
  bool sync_folder = false;
};

struct AtomicWriteError {
  enum class Step { Create, Write, Rename };
  Step step;
  int error;  // errno
};

// Replaces `target` with `bytes` through `temporary` (a path in the same folder): the bytes are
// written there, flushed to disk and the file renamed over `target`, so a reader sees either
// the old or the new content. The temporary file is removed on any failure after its creation.
std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                            const std::filesystem::path& temporary,
                                                            std::string_view bytes,
                                                            const AtomicWriteOptions& options = {});

}  // namespace tarnel::platform
