/*
 * Base64 in the original padded alphabet, done by libsodium. Encoding sizes its buffer with the
 * library's length macro and trims at the terminator the library writes; decoding reserves room
 * for the largest possible result and trims to the length the library reports.
 */
#include "core/base64.hpp"

#include <sodium.h>

#include <cstring>

namespace tarnel {

std::string base64_encode(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The sized length includes a terminating NUL, which this cut drops along with any unused space.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, std::string_view ignore) {
  // Four characters give at most three bytes; for example, 8 characters leave room for 9 bytes, of
  // which at most 6 are written.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::string skipped(ignore);  // libsodium wants a terminated string of the skipped characters
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        ignore.empty() ? nullptr : skipped.c_str(), &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace tarnel
