#pragma once
#include <string>
#include <string_view>

namespace tarnel::shell {

// The script injected into the application's own pages at document start: it defines
// window.__TARNEL__ (invoke, listen and the entry points the native side calls), keeps the
// invoke key in its closure and turns presses on drag regions into window drags.
std::string bridge_script(std::string_view key, std::string_view handler_name);

}  // namespace tarnel::shell
