#pragma once
#include <string>
#include <string_view>

namespace tarnel {

// Lower-case hexadecimal text of `bytes`, two digits a byte.
inline std::string lower_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xf];
  }
  return out;
}

}  // namespace tarnel
