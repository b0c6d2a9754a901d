#include "core/utf8.hpp"

#include <cstddef>

namespace tarnel {

namespace {

// Length of the well-formed sequence starting at `i`, or, when there is none, minus the length
// of its maximal invalid subpart (at least 1): the bytes a decoder replaces with one U+FFFD.
std::ptrdiff_t sequence_at(std::string_view bytes, std::size_t i) {
  const std::size_t n = bytes.size();
  auto b = static_cast<unsigned char>(bytes[i]);
  if (b < 0x80) return 1;
  int needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    needed = 2;
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    needed = 3;
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  std::size_t j = i + 1;
  int seen = 0;
  while (seen < needed && j < n) {
    auto c = static_cast<unsigned char>(bytes[j]);
    if (c < lower || c > upper) break;
    lower = 0x80;
    upper = 0xBF;
    ++seen;
    ++j;
  }
  auto length = static_cast<std::ptrdiff_t>(j - i);
  return seen == needed ? length : -length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto length = sequence_at(bytes, i);
    if (length < 0) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      std::size_t run = i + 1;
      while (run < n && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
      out.append(bytes.substr(i, run - i));
      i = run;
      continue;
    }
    auto length = sequence_at(bytes, i);
    if (length > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else {
      out.append(kReplacement);  // the maximal invalid subpart; the byte that broke it is read again
      i += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

}  // namespace tarnel
