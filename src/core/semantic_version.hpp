#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// A version by Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH, an optional pre-release after "-"
// and optional build metadata after "+".
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;        // ignored by precedence

  std::string to_string() const;
};

// Strict: no leading "v", no white space, no leading zeros in numeric parts.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: negative, zero or positive (build metadata does not count).
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

inline bool operator<(const SemanticVersion& a, const SemanticVersion& b) { return compare_precedence(a, b) < 0; }

}  // namespace tarnel
