// The app: scheme, which serves the embedded front end to the web views.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/assets.hpp"

namespace tarnel::shell {

inline constexpr std::string_view kAppOrigin = "app://localhost";

// Whether `uri` is a page of the application's own origin.
bool is_app_uri(std::string_view uri);
// The address of the embedded page `page` ("index.html" -> "app://localhost/index.html").
std::string page_uri(std::string_view page);

// Serves `assets` to `context`'s views under app:, a secure, CORS-enabled scheme. `assets`
// outlives the context.
void register_asset_scheme(WebKitWebContext* context, AssetServer& assets);

}  // namespace tarnel::shell
