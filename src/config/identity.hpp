#pragma once
#include <string_view>

namespace tarnel::config {

// The one identifier: data directory name, credential service, single-instance names, the
// local data folder of the web view and the fetch bridge's cookie jar.
inline constexpr std::string_view identifier = "io.tarnel-mc.TarnelLauncher";
inline constexpr std::string_view product_name = "Tarnel Launcher";
inline constexpr std::string_view version = "0.81.0";

// The two credential entries (service = identifier).
inline constexpr std::string_view refresh_token_account = "microsoft-refresh-token";
inline constexpr std::string_view sessions_account = "tarnel-sessions";

}  // namespace tarnel::config
