#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::java {

// The name of the Java launcher program in a runtime's bin folder on this platform.
inline constexpr std::string_view java_program_name = "java";

// What `program -version` printed (standard output and error together), or nothing when it
// could not be started, did not end within a bounded time, or exited non-zero without output.
std::optional<std::string> run_java_version(const std::string& program);

// The major of the first `version "..."` in `text`: "17.0.2" -> 17, "1.8.0_292" -> 8,
// "21-ea" -> 21, "11+28" -> 11; "1", "" and an unclosed quote give nothing.
std::optional<std::uint32_t> parse_java_major(std::string_view text);

bool probe_java_major(const std::filesystem::path& program, std::uint32_t major);

// The first bin/java under `root`, depth first (each folder's entries before its subfolders,
// later subfolders first); linked folders are never entered. Names compare case-sensitively.
std::optional<std::filesystem::path> find_java_binary(const std::filesystem::path& root);

}  // namespace tarnel::java
