#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/capability_grant.hpp"
#include "core/semantic_version.hpp"

namespace tarnel::config {

// The one window. Fields not listed keep the shell's defaults; the comments give them where the
// shell must apply them.
struct MainWindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // an application page, served from the embedded files
  std::string title = "Tarnel";
  int width = 1040;
  int height = 720;
  int min_width = 880;
  int min_height = 600;
  bool decorations = false;  // the page draws its own title bar
  bool transparent = true;   // the page paints its own rounded background
  bool create = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool center = false;  // the window system places it
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;  // the page is served under a plain (not https) scheme
};

// One directive of the content-security policy and its sources, in order.
struct CspDirective {
  std::string_view name;
  std::vector<std::string_view> sources;
};

// The origin that the shell's command bridge would be reached at over connect-src. The Linux
// shell talks to the page through script messages, which connect-src does not govern, so the
// origin only keeps the policy identical on every platform: the plain-http origin on the
// reserved "localhost" name (20 characters, giving the 236-character policy).
inline constexpr std::string_view shell_ipc_origin = "http://ipc.localhost";

// The nine directives, in order.
std::vector<CspDirective> csp_directives();
// The directives joined by "; ", each "name source source...".
std::string build_content_security_policy();

struct DeepLinkConfig {
  std::vector<std::string> desktop_schemes{"tarnel"};
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // one: <home origin>/download/launcher/latest.json
  std::string pubkey;                  // Base64 of the minisign public-key file; empty refuses updates
};

struct PluginSettings {
  DeepLinkConfig deep_link;  // "deep-link"
  UpdaterConfig updater;     // "updater"
};

struct ApplicationConfig {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  std::vector<MainWindowConfig> windows;
  std::string content_security_policy;
  std::string dev_url;        // development builds only
  std::string frontend_dist;  // build only
  std::vector<std::string> bundle_icons;
  PluginSettings plugins;
};

struct ProductInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Everything the shell is configured with, built once at start-up and read-only afterwards.
// The embedded front-end files are compiled into the shell's asset table and handed to the
// shell beside this record.
struct ApplicationContext {
  ApplicationConfig config;
  CapabilityGrant grant;
  HttpUrlScope http_scope;
  ProductInfo product;
};

// The home origin of the build settings without a trailing "/", e.g. "https://tarnel-mc.io".
std::string home_origin();
// "https://<home host>/download/launcher/latest.json".
std::string update_endpoint();
// The Base64 minisign public key that update packages must be signed with; empty when the build
// sets none (then no update is offered or accepted). Test-hook builds may replace it at start-up
// (see app/environment.hpp).
std::string update_public_key();

// Pure construction from compiled-in values.
ApplicationContext generate_context();

}  // namespace tarnel::config
