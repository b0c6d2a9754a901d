#pragma once
#include <string>
#include <string_view>

namespace tarnel {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Text with every invalid UTF-8 sequence replaced by U+FFFD, one per maximal invalid subpart,
// as a UTF-8 decoder does.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace tarnel
