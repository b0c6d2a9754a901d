#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::config {

// One plugin command that the page may call, resolved from the compiled capability. The page
// addresses it as "plugin:<plugin>|<command>".
struct GrantedCommand {
  std::string_view plugin;
  std::string_view command;
  std::optional<int> scope_id;  // the HTTP fetch commands: their URL scope (1 to 5)
};

// The capability: one window, local content only, nothing denied.
struct CapabilityGrant {
  std::vector<std::string> windows{"main"};  // window-label patterns, no wildcards
  std::vector<std::string> webviews;         // none: no web-view restriction
  bool local_only = true;                    // pages served from the embedded files only
  std::vector<GrantedCommand> commands;      // 109 entries

  const GrantedCommand* find(std::string_view plugin, std::string_view command) const;
  // Granted for this call: the command is listed, the window label is one of `windows` and the
  // calling page is local content.
  bool allows(std::string_view plugin, std::string_view command, std::string_view window_label,
              bool local_content) const;
};

// One URL scope of the HTTP fetch bridge: WHATWG URL Pattern strings.
struct UrlScope {
  int id = 0;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct HttpUrlScope {
  std::vector<UrlScope> scopes;  // ids 1 to 5, one per HTTP fetch command
  const UrlScope* find(int id) const;
};

CapabilityGrant resolved_capability_grant();
// The 19 allowed patterns, in order; `maker_host` is the host (and port, if any) of the home origin.
std::vector<std::string> http_scope_patterns(std::string_view maker_host);
HttpUrlScope http_url_scope(std::string_view maker_host);

}  // namespace tarnel::config
