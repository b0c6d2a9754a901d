#pragma once
#include <string>
#include <string_view>

namespace tarnel {

// `text` with A-Z turned into a-z; every other byte (UTF-8 included) stays as it is, whatever
// the process's locale.
std::string ascii_lower(std::string_view text);

// `text` without the spaces, tabs, carriage returns and line feeds at either end.
std::string_view trim(std::string_view text);

}  // namespace tarnel
