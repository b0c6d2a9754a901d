/*
 * Checks the values built into the application context: window and bundle settings, the update
 * endpoint, the content security policy, semantic version parsing and ordering, the resolved
 * capability grant, and the HTTP URL scopes with their patterns. Several tests use exact sizes and
 * counts, so any added, dropped or reordered entry makes them fail.
 */
#include <gtest/gtest.h>

#include <map>

#include "config/application_context.hpp"
#include "config/identity.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

using namespace tarnel;
using namespace tarnel::config;

TEST(ApplicationContext, HoldsTheCompiledValues) {
  const ApplicationContext context = generate_context();
  const auto& config = context.config;
  EXPECT_EQ(config.product_name, "Tarnel Launcher");
  EXPECT_EQ(config.identifier, "io.tarnel-mc.TarnelLauncher");
  // "io." (3) + "tarnel-mc" (9) + "." (1) + "TarnelLauncher" (14) = 27 bytes.
  EXPECT_EQ(config.identifier.size(), 27u);
  EXPECT_EQ(config.version.to_string(), "0.81.0");
  EXPECT_EQ(context.product.version.to_string(), "0.81.0");
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& window = config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Tarnel");
  EXPECT_EQ(std::pair(window.width, window.height), std::pair(1040, 720));
  EXPECT_EQ(std::pair(window.min_width, window.min_height), std::pair(880, 600));
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.transparent);
  EXPECT_TRUE(window.resizable);
  EXPECT_FALSE(window.center);
  EXPECT_TRUE(tarnel::url::parse(config.dev_url).has_value());
  EXPECT_EQ(config.bundle_icons.front(), "icons/32x32.png");
  EXPECT_EQ(config.bundle_icons.size(), 5u);
  EXPECT_EQ(config.plugins.deep_link.desktop_schemes, std::vector<std::string>{"tarnel"});
  EXPECT_EQ(config.plugins.updater.endpoints, std::vector<std::string>{home_origin() + "/download/launcher/latest.json"});
  EXPECT_EQ(context.product.description, "Tarnel Launcher \xE2\x80\x94 native cross-platform desktop launcher.");
  // Size counts bytes, not characters. The three escaped bytes count as three: 16 bytes before
  // them + 3 + 40 bytes after them = 59.
  EXPECT_EQ(context.product.description.size(), 59u);
  EXPECT_EQ(context.product.package_name, "tarnel-launcher");
  EXPECT_EQ(context.product.authors, "Tarnel");
}

TEST(ApplicationContext, UpdateEndpointIsAnHttpsUrlOnTheHomeHost) {
  auto endpoint = tarnel::url::parse(update_endpoint());
  auto home = tarnel::url::parse(home_origin());
  ASSERT_TRUE(endpoint && home);
  EXPECT_EQ(endpoint->scheme, "https");
  EXPECT_EQ(endpoint->host, home->host);
  EXPECT_EQ(endpoint->path, "/download/launcher/latest.json");
}

TEST(ContentSecurityPolicy, IsTheNineDirectivesInOrder) {
  const std::string expected =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; "
      "font-src 'self' data:; connect-src 'self' https: ipc: http://ipc.localhost; object-src 'none'; "
      "base-uri 'self'; frame-ancestors 'none'";
  EXPECT_EQ(build_content_security_policy(), expected);
  // The total length is pinned, so a stray or missing space between directives fails the test even
  // if the compared text was changed to match.
  EXPECT_EQ(expected.size(), 236u);
  EXPECT_EQ(csp_directives().size(), 9u);
  EXPECT_EQ(generate_context().config.content_security_policy, expected);
}

TEST(SemanticVersion, ParsesStrictlyAndOrdersByPrecedence) {
  // Refused inputs include: fewer or more than three numeric parts, a leading "v", a leading space
  // or minus sign, leading zeros in numeric parts or numeric pre-release identifiers, an empty
  // pre-release, build or dot-separated identifier, an underscore, and a part too large to fit the
  // number type.
  for (const char* bad : {"", "1", "1.0", "v1.0.0", " 1.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01", "1.0.0+",
                          "1.0.0-a..b", "1.0.0-a_b", "1.0.0.0", "-1.0.0", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
  }
  auto full = parse_semantic_version("1.2.3-rc.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->to_string(), "1.2.3-rc.1+build.5");
  EXPECT_EQ(full->build, (std::vector<std::string>{"build", "5"}));

  // Each entry must rank below the next one. A pre-release ranks below its release, numeric
  // identifiers compare as numbers (beta.2 < beta.11), a numeric identifier ranks below an
  // alphanumeric one (alpha.1 < alpha.beta), and version parts compare as numbers (1.0.1 <
  // 1.10.0).
  const std::vector<std::string> ascending = {"0.9.9",         "1.0.0-alpha",  "1.0.0-alpha.1",
                                              "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                                              "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",
                                              "1.0.1",         "1.10.0",       "2.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto a = parse_semantic_version(ascending[i]), b = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(compare_precedence(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_precedence(*b, *a), 0);
  }
  // Build metadata is ignored when ranking, so these two versions compare equal.
  EXPECT_EQ(compare_precedence(*parse_semantic_version("1.0.0+a"), *parse_semantic_version("1.0.0+b")), 0);
}

// The per-plugin counts add up to the total: 8+1+4+5+5+22+8+2+1+12+4+4+33 = 109.
TEST(CapabilityGrant, ResolvesTo109CommandsOfThirteenPlugins) {
  const auto grant = resolved_capability_grant();
  EXPECT_EQ(grant.commands.size(), 109u);
  std::map<std::string, int> per_plugin;
  for (const auto& c : grant.commands) ++per_plugin[std::string(c.plugin)];
  const std::map<std::string, int> expected = {{"app", 8},  {"deep-link", 1}, {"event", 4},     {"http", 5},
                                               {"image", 5}, {"menu", 22},     {"path", 8},      {"process", 2},
                                               {"resources", 1}, {"tray", 12}, {"updater", 4},  {"webview", 4},
                                               {"window", 33}};
  EXPECT_EQ(per_plugin, expected);
  // Every pair is compared once, so any plugin and command pair that appears twice is reported.
  for (std::size_t i = 0; i < grant.commands.size(); ++i) {
    for (std::size_t j = i + 1; j < grant.commands.size(); ++j) {
      EXPECT_FALSE(grant.commands[i].plugin == grant.commands[j].plugin &&
                   grant.commands[i].command == grant.commands[j].command)
          << grant.commands[i].plugin << "|" << grant.commands[i].command;
    }
  }
  std::vector<int> scope_ids;
  for (const auto& c : grant.commands) {
    // Only http commands carry a scope id. value_or(0) makes a missing id show up as 0 in the
    // compared list instead of being skipped.
    if (c.plugin == "http") scope_ids.push_back(c.scope_id.value_or(0));
    else EXPECT_FALSE(c.scope_id.has_value()) << c.plugin << "|" << c.command;
  }
  EXPECT_EQ(scope_ids, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(grant.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(grant.webviews.empty());
  EXPECT_TRUE(grant.local_only);
}

// allows takes the plugin, the command, the window label and whether the content is local. Command
// names match case-sensitively, and any other window or non-local content is refused.
TEST(CapabilityGrant, AllowsOnlyListedCommandsForTheMainWindowsLocalContent) {
  const auto grant = resolved_capability_grant();
  for (auto [plugin, command] : {std::pair{"window", "minimize"}, {"window", "toggle_maximize"}, {"window", "close"},
                                 {"window", "start_dragging"}, {"window", "start_resize_dragging"},
                                 {"deep-link", "get_current"}, {"process", "restart"}, {"process", "exit"},
                                 {"updater", "check"}, {"updater", "download_and_install"}, {"app", "version"},
                                 {"event", "listen"}, {"resources", "close"}, {"http", "fetch_read_body"}}) {
    EXPECT_TRUE(grant.allows(plugin, command, "main", true)) << plugin << "|" << command;
  }
  for (auto [plugin, command] : {std::pair{"deep-link", "register"}, {"window", "set_title"}, {"window", "set_size"},
                                 {"window", "set_position"}, {"window", "Minimize"}, {"shell", "open"}}) {
    EXPECT_FALSE(grant.allows(plugin, command, "main", true)) << plugin << "|" << command;
  }
  EXPECT_FALSE(grant.allows("window", "minimize", "other", true));
  EXPECT_FALSE(grant.allows("window", "minimize", "main", false));
}

// The five scope ids 1 to 5 each allow the same pattern list with an empty deny list. Any other
// id, such as 6, finds no scope.
TEST(HttpUrlScope, HoldsFiveScopesOfTheSame19Patterns) {
  const auto scope = http_url_scope("tarnel-mc.io");
  ASSERT_EQ(scope.scopes.size(), 5u);
  for (int id = 1; id <= 5; ++id) {
    const auto* s = scope.find(id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->allow, http_scope_patterns("tarnel-mc.io"));
    EXPECT_TRUE(s->deny.empty());
  }
  EXPECT_EQ(scope.find(6), nullptr);
  const auto patterns = http_scope_patterns("tarnel-mc.io");
  ASSERT_EQ(patterns.size(), 19u);
  EXPECT_EQ(patterns[0], "https://tarnel-mc.io/*");
  EXPECT_EQ(patterns[1], "https://*.tarnel-mc.io/*");
  EXPECT_EQ(patterns[18], "https://api.minecraftservices.com/*");
}

TEST(HttpUrlScope, PatternsCompileAndAdmitWhatThePageFetches) {
  std::vector<tarnel::url::UrlPattern> compiled;
  for (const auto& text : http_scope_patterns("tarnel-mc.io")) {
    auto pattern = tarnel::url::UrlPattern::compile(text);
    ASSERT_TRUE(pattern.has_value()) << text;
    compiled.push_back(*pattern);
  }
  // A URL is admitted when at least one compiled pattern matches it.
  auto allowed = [&](const std::string& url) {
    for (const auto& p : compiled)
      if (p.matches(url)) return true;
    return false;
  };
  for (const char* url : {"https://tarnel-mc.io/api/directory", "https://cdn.tarnel-mc.io/x.png",
                          "https://mc.example.org/i/abc/manifest.json", "https://mc.example.org:443/i/abc/manifest.json",
                          "http://localhost:8123/i/abc/manifest.json", "http://localhost:3100/api/directory",
                          "https://play.example/api/play", "https://play.example/auth/launcher/start",
                          "https://api.modrinth.com/v2/search?q=x", "https://piston-meta.mojang.com/mc/game/x.json",
                          "https://user.auth.xboxlive.com/user/authenticate"}) {
    EXPECT_TRUE(allowed(url)) << url;
  }
  // These are refused: a sibling host of an admitted host, http where https is required, an IP
  // address in place of localhost, a port outside the patterns, a host that only ends with the
  // home domain, and a path containing "..".
  for (const char* url : {"https://cdn.modrinth.com/data/x.jar", "http://mc.example.org/i/abc/manifest.json",
                          "http://127.0.0.1:8123/i/abc/manifest.json", "https://mc.example.org:8443/i/abc/manifest.json",
                          "https://eviltarnel-mc.io/x", "http://localhost:3101/api/directory",
                          "https://mc.example.org/i/../x"}) {
    EXPECT_FALSE(allowed(url)) << url;
  }
}
