#pragma once
#include <string>
#include <string_view>

namespace tarnel {

// Text with every invalid UTF-8 sequence replaced by U+FFFD, one per maximal invalid subpart,
// as a UTF-8 decoder does.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace tarnel
