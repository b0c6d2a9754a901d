/*
 * Byte-level text helpers for case folding, trimming blanks and cutting UTF-8 to a character
 * count, the last used to shorten inputs echoed in error messages.
 */
#include "core/text.hpp"

namespace tarnel {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  auto begin = text.find_first_not_of(kBlanks);
  // Empty or all-blank text gives an empty view.
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(kBlanks);
  return text.substr(begin, end - begin + 1);
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  auto is_continuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  std::size_t end = 0;
  // For "é!" (C3 A9 21) and count 1, the first pass takes C3 and its continuation A9, so the
  // result is "é".
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    // A character is its first byte and at most three continuation bytes.
    std::size_t start = end++;
    while (end < text.size() && end - start < 4 && is_continuation(end)) ++end;
  }
  return text.substr(0, end);
}

std::string echoed(std::string_view input) {
  std::string_view kept = first_code_points(input, kLongestEchoed);
  // A prefix as long as the input means nothing was cut, so no "…" is added.
  if (kept.size() == input.size()) return std::string(input);
  return std::string(kept) + "\u2026";
}

}  // namespace tarnel
