/*
 * Makes and checks the page bridge's key: random bytes become Z85 text, and the comparison has no
 * early exit.
 */
#include "shell/invoke_key.hpp"

#include <cstdint>

#include "platform/random.hpp"

namespace tarnel::shell {

std::string z85_encode(std::string_view bytes) {
  static constexpr char alphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t value = 0;
    // Each group of four bytes is read big-endian, so 00 00 00 01 gives 1, written as "00001";
    // bytes after the last whole group are not encoded.
    for (std::size_t j = 0; j < 4; ++j) value = value * 256 + static_cast<unsigned char>(bytes[i + j]);
    char group[5];
    for (int j = 4; j >= 0; --j) {
      group[j] = alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::string make_invoke_key() { return z85_encode(platform::random_bytes(16)); }

bool keys_equal(std::string_view expected, std::string_view given) {
  if (expected.size() != given.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  }
  return diff == 0;
}

}  // namespace tarnel::shell
