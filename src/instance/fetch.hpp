#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/data_dir.hpp"
#include "core/command.hpp"
#include "core/digest.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"

namespace tarnel::instance {

// One file to download into an instance (also the installer artifact of loader installs).
struct ArtifactDto {
  std::string kind;  // only "natives" is treated differently
  std::string path;  // relative to the instance directory, "/"-separated
  std::string url;   // https only
  std::optional<std::string> sha1;
  // The page's `sizeBytes` when it is a positive whole number (the size its manifest names): a
  // body that grows past it fails at once, "read {url}: body longer than its known size of {} bytes".
  std::optional<std::uint64_t> size;
};

// Downloads of instance_fetch that run at once, whatever the page sends: the calls beyond wait
// in the download lane, in the order they came, holding no worker. A burst is served at full
// speed by a few transfers and their kept connections, not by as many threads, connections and
// buffers as there are calls.
inline constexpr std::size_t kMaxTransfers = 8;

// The lane of kMaxTransfers that instance_fetch calls run on.
Lane& download_lane();

// Reads the object form or the array form [kind, path, url, sha1?]; `sizeBytes` of the object
// form is read only as far as it is a known size.
Result<ArtifactDto> read_artifact(const Json& value, const DuplicateKeys& duplicates);

// Downloads `artifact` into the loadout's instance directory. The body is checked against the
// SHA-1 before it reaches the target: the body is spooled to a hidden file beside the target while
// it arrives and renamed over the target after the check. A natives jar is unpacked from its spool
// into a hidden folder beside natives/, its files are moved into natives/ (which other jars share),
// and only then is the jar itself moved into place: a process killed at any moment leaves the jar
// absent (or as it was), so the next launch fetches it again, or in place with all its natives.
// Before its first write into an instance, and again after the listing has seen a leftover there,
// the fetch sweeps the instance of what killed downloads left.
Result<void> fetch_artifact(http::Client& http, const config::DataDir& data, const std::string& loadout_id,
                            const ArtifactDto& artifact);

// Whether `file_name` is that of a natives jar as version files name them: a Maven classifier that
// starts with "natives" ("lwjgl-3.3.1-natives-linux.jar").
bool is_natives_jar_name(std::string_view file_name);
// Whether the file at `relative` (to the instance) is such a jar in libraries/, where launches
// put them: one that carries a mark.
bool carries_unpacked_mark(const std::filesystem::path& relative);
// The hidden mark written beside such a jar once its natives are in place, just before the jar:
// a jar there without its mark (one that a run killed while unpacking left in place) is not
// listed, so the launch fetches and unpacks it again.
std::filesystem::path unpacked_mark_of(const std::filesystem::path& jar);
bool is_unpacked_mark_name(std::string_view file_name);

// The listing saw what a killed download left in the instance at `dir`: the next fetch into it
// sweeps the instance again.
void note_leftover_in(const std::filesystem::path& dir);

// Unpacks the jar's files (not META-INF, no directories, no links, no unsafe names) into
// `natives`, with no owner or permission bits from the archive. The files written hold at most
// `max_unpacked_bytes` in all: the entry that would pass it fails with "extract {path}: archive
// too large" (a small jar can unpack to any size).
inline constexpr std::uint64_t kMaxNativesBytes = std::uint64_t(2) << 30;
Result<void> extract_natives(const std::filesystem::path& jar, const std::filesystem::path& natives,
                             std::uint64_t max_unpacked_bytes = kMaxNativesBytes);

}  // namespace tarnel::instance
