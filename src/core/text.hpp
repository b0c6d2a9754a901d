#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

// `text` with A-Z turned into a-z; every other byte (UTF-8 included) stays as it is, whatever
// the process's locale.
std::string ascii_lower(std::string_view text);

// `text` without the spaces, tabs, carriage returns and line feeds at either end.
std::string_view trim(std::string_view text);

// The first `count` characters of UTF-8 `text` (all of it when shorter), never cut inside a
// character (a character of invalid UTF-8 is taken as at most four bytes).
std::string_view first_code_points(std::string_view text, std::size_t count);

// How an error message shows an input it was given: the input itself, or when longer than
// kLongestEchoed characters its first kLongestEchoed followed by "…".
inline constexpr std::size_t kLongestEchoed = 200;
std::string echoed(std::string_view input);

}  // namespace tarnel
