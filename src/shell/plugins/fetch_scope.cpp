/*
 * Decides whether the fetch bridge may reach a URL, using compiled allow and deny pattern lists;
 * `compile` builds them from texts and stops at the first invalid one.
 */
#include "shell/plugins/fetch_scope.hpp"

#include <algorithm>

#include "net/address.hpp"

namespace tarnel::shell::plugins {

bool FetchScope::permits(const url::Url& target) const {
  if (target.scheme != "https" && target.scheme != "http") return false;
  if (target.scheme == "http" && !http::is_loopback_address(target.host.value_or(""))) return false;
  // An empty allow list permits nothing.
  bool allowed = std::any_of(allow.begin(), allow.end(), [&](const auto& p) { return p.matches(target); });
  bool denied = std::any_of(deny.begin(), deny.end(), [&](const auto& p) { return p.matches(target); });
  return allowed && !denied;
}

Result<FetchScope> FetchScope::compile(const std::vector<std::string>& allow, const std::vector<std::string>& deny) {
  FetchScope scope;
  // One loop compiles both lists, and the pointer comparison picks which list receives each
  // pattern.
  for (const auto* list : {&allow, &deny}) {
    for (const auto& text : *list) {
      auto pattern = url::UrlPattern::compile(text);
      if (!pattern) return std::unexpected("invalid url pattern: " + text);
      (list == &allow ? scope.allow : scope.deny).push_back(std::move(*pattern));
    }
  }
  return scope;
}

}  // namespace tarnel::shell::plugins
