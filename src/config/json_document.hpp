#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tarnel::config {

// Reads one JSON document file (at most 127 nested levels; a byte-order mark, an empty file or
// trailing text is a parse error). A missing file, also in a missing folder, reads as null; so
// does a FIFO, a device or a socket in its place (links followed), which is never opened and is
// told to `not_a_file`. Messages: "read <what>: <system message>", "parse <what>: <reader's
// description>".
Result<Json> read_json_document(const std::filesystem::path& file, std::string_view what,
                                const std::function<void(const std::filesystem::path&)>& not_a_file = {});

struct DocumentWriteOptions {
  // The time that names a kept copy.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  // Told when an unreadable document was moved aside: where it was and where it is now.
  std::function<void(const std::filesystem::path& document, const std::filesystem::path& kept)> kept;
};

// Writes `value` as a document (keys in byte order, two-space indent, no final newline) into
// `file`, creating its folder first. The old file stays whole until the new one is complete.
// A link at `file` is written through: the file at the end of its chain is replaced (created
// when missing, in a folder that must exist) and the links stay. A file there that does not read
// as a document (see `read_json_document`: it cannot be read, is not JSON...) is first moved
// aside, beside itself, as "<name>.unreadable-<UTC time, 20261217T162045Z>" ("...Z-2" and so on
// when that name is taken: a kept copy is never replaced). A folder in its place is left alone
// and fails the write; so does a FIFO, a device or a socket, never moved nor replaced
// ("write <file name>: not a regular file").
// Messages: "create data dir: {}", "encode <what>: {}", "write <what>: {}".
Result<void> write_json_document(const std::filesystem::path& file, const Json& value,
                                 std::string_view what, const DocumentWriteOptions& options = {});

// Replaces `file` with `bytes`: a new file beside it, written, flushed to disk and renamed over
// the old one, so a reader finds either the old or the new content. `before_rename`, when
// given, runs between the flush and the rename and may fail the write. Fails with the system's
// message; the temporary file is removed on failure.
Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                   std::function<Result<void>()> before_rename = {});

// The hidden temporaries written beside a file: ".<name>.<12 hex>.tmp" while a document (or any
// file written whole) is replaced, ".<name>.part-<12 hex>" while a download's body arrives.
enum class TemporaryKind { Document, Download };

// Whether a file or folder name is that of a temporary of either kind.
bool is_temporary_name(std::string_view name);
// Whether `name` is that of a temporary written beside the file named `file_name`.
bool is_temporary_name_of(std::string_view name, std::string_view file_name);
// Whether `path` is a temporary that this process is writing now.
bool is_live_temporary(const std::filesystem::path& path);
// Removes every temporary (file or folder) under `root` that no writer of this process holds:
// what killed writes left there. Links are not followed.
void sweep_temporaries_under(const std::filesystem::path& root);

// A fresh temporary beside `file` that this process is about to write (or, for a download, a
// folder it is about to fill). Before the first one of `file`, its folder is swept (once per
// process) of the temporaries of `file` a killed process left there, and of nothing else;
// temporaries of this process that are still alive are never taken.
class LiveTemporary {
 public:
  LiveTemporary(const std::filesystem::path& file, TemporaryKind kind);
  ~LiveTemporary();
  LiveTemporary(const LiveTemporary&) = delete;
  LiveTemporary& operator=(const LiveTemporary&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tarnel::config
