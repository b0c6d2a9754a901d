#pragma once
#include <string>

namespace tarnel::auth {

// "400 Bad Request": the code and its registered reason phrase, or "599 <unknown status code>".
std::string status_text(long status);

}  // namespace tarnel::auth
