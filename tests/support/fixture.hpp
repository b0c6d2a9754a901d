#pragma once
// Files in the C++ tests: a scratch folder of a test's own, and whole-file reads and writes.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::test {

// A fresh private folder under the system's temporary folder, removed with everything in it
// when the object goes (also after a test took its owner's permissions away).
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole content of `path`; nothing when it cannot be opened.
std::optional<std::string> read_file_if_there(const std::filesystem::path& path);
// The whole content of `path`; empty when it cannot be opened.
std::string read_file(const std::filesystem::path& path);
// The whole content of `path` once it is there (another process writes it), or after `deadline`
// whatever is there then.
std::string wait_for_file(const std::filesystem::path& path,
                          std::chrono::milliseconds deadline = std::chrono::seconds(60));
// Replaces `path` with `bytes`, creating the folders above it.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes a shell script (`body` after "#!/bin/sh") that its owner may run.
void write_script(const std::filesystem::path& path, std::string_view body);

}  // namespace tarnel::test
