/*
 * Assembles the one ApplicationContext from compiled-in constants and build settings. It covers
 * the window, the content-security policy, bundle data, the deep-link and updater plugins, product
 * info, the capability grant and an HTTP URL scope for the home host. home_origin trims trailing
 * slashes from the build setting, and both the update endpoint and the scoped host come from it.
 * The policy string is rebuilt from csp_directives, so its order matches that list.
 */
#include "config/application_context.hpp"

#include <stdexcept>

#include "config/build_settings.hpp"
#include "config/identity.hpp"

namespace tarnel::config {
namespace {

SemanticVersion compiled_version() {
  auto parsed = parse_semantic_version(version);
  // A malformed compiled-in version throws instead of returning a Result; generate_context calls
  // this twice.
  if (!parsed) throw std::logic_error("the compiled-in version is not a semantic version");
  return *parsed;
}

// "https://host[:port]" -> "host[:port]".
std::string maker_host() {
  std::string origin = home_origin();
  auto at = origin.find("://");
  return at == std::string::npos ? origin : origin.substr(at + 3);
}

}  // namespace

std::vector<CspDirective> csp_directives() {
  return {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", "https:"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src", {"'self'", "https:", "ipc:", shell_ipc_origin}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"frame-ancestors", {"'none'"}},
  };
}

std::string build_content_security_policy() {
  std::string policy;
  for (const auto& directive : csp_directives()) {
    // A separator precedes each directive after the first, giving "default-src 'self'; script-src
    // 'self'; ...".
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    for (auto source : directive.sources) {
      policy += ' ';
      policy += source;
    }
  }
  return policy;
}

std::string home_origin() {
  std::string origin = build_settings::home_origin;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

std::string update_endpoint() { return home_origin() + "/download/launcher/latest.json"; }

std::string update_public_key() { return build_settings::update_pubkey; }

ApplicationContext generate_context() {
  ApplicationConfig config;
  config.product_name = std::string(product_name);
  config.version = compiled_version();
  config.identifier = std::string(identifier);
  config.windows = {MainWindowConfig{}};
  config.content_security_policy = build_content_security_policy();
  config.dev_url = "http://localhost:1420/";
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.plugins.deep_link = DeepLinkConfig{};
  // The single endpoint comes from the trimmed home origin.
  config.plugins.updater = UpdaterConfig{{update_endpoint()}, build_settings::update_pubkey};

  ProductInfo product{std::string(product_name), compiled_version(), "Tarnel",
                      "Tarnel Launcher \u2014 native cross-platform desktop launcher.", "tarnel-launcher"};

  return ApplicationContext{std::move(config), resolved_capability_grant(), http_url_scope(maker_host()),
                            std::move(product)};
}

}  // namespace tarnel::config
