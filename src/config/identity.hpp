#pragma once
#include <string_view>

namespace tarnel::config {

// The one identifier: data directory name, credential service, single-instance names.
inline constexpr std::string_view identifier = "io.tarnel-mc.TarnelLauncher";
inline constexpr std::string_view product_name = "Tarnel Launcher";
inline constexpr std::string_view version = "0.81.0";

}  // namespace tarnel::config
