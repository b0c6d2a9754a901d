#pragma once
#include <string>
#include <string_view>

namespace tarnel::shell {

// Z85 (the ZeroMQ base-85 text form) of bytes whose count is a multiple of 4.
std::string z85_encode(std::string_view bytes);
// A fresh key for the page's bridge: 16 random bytes as 20 Z85 characters. The alphabet has no
// quote or backslash, so the key sits safely inside a JavaScript string literal.
std::string make_invoke_key();
// Compares in time that depends only on the lengths, not on where the texts differ.
bool keys_equal(std::string_view expected, std::string_view given);

}  // namespace tarnel::shell
