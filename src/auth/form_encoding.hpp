#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel::auth {

using FormFields = std::vector<std::pair<std::string_view, std::string_view>>;

// application/x-www-form-urlencoded as the URL Standard serializes it: ASCII letters, digits
// and "*-._" stay, a blank becomes "+", every other byte is "%XX" in upper-case hex; pairs are
// "name=value" joined with "&" in the given order.
std::string form_urlencode(const FormFields& fields);

}  // namespace tarnel::auth
