#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// Standard Base64 (with padding) of `bytes`.
std::string base64_encode(std::string_view bytes);

// The bytes of standard, padded Base64 `text`; the characters in `ignore` may appear anywhere
// and are skipped. nullopt when the text is no such Base64.
std::optional<std::string> base64_decode(std::string_view text, std::string_view ignore = {});

}  // namespace tarnel
