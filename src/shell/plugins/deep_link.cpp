/*
 * Tracks the current deep link. `setup` reads the process's own arguments, `accept_hand_over`
 * reads a later start's arguments and emits the link, and "get_current" reports it. Both paths go
 * through `lone_link_argument` and store a one-element list under `mutex_`. `host_` is set only by
 * `setup`, so a hand-over before it stores the link without any event.
 */
#include "shell/plugins/deep_link.hpp"

#include <algorithm>

#include "url/url.hpp"

namespace tarnel::shell::plugins {

std::optional<std::string> lone_link_argument(const std::vector<std::string>& args,
                                              const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  auto parsed = url::parse(args[1]);
  if (!parsed || std::find(schemes.begin(), schemes.end(), parsed->scheme) == schemes.end()) return std::nullopt;
  // The stored link is the parser's serialised href, not the raw argument text.
  return parsed->href();
}

DeepLinkPlugin::DeepLinkPlugin(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

Result<void> DeepLinkPlugin::setup(PluginHost& host) {
  host_ = &host;
  if (auto link = lone_link_argument(host.arguments(), schemes_)) {
    std::lock_guard guard(mutex_);
    current_ = std::vector<std::string>{*link};
  }
  return {};
}

void DeepLinkPlugin::commands(CommandTable& table) {
  table.add("get_current", CommandMode::Sync, [this](const Args&) -> CommandResult {
    auto links = current();
    // The result is null until a link has been taken.
    return links ? Json(*links) : Json(nullptr);
  });
}

std::optional<std::vector<std::string>> DeepLinkPlugin::current() const {
  std::lock_guard guard(mutex_);
  return current_;
}

bool DeepLinkPlugin::accept_hand_over(const std::vector<std::string>& args) {
  auto link = lone_link_argument(args, schemes_);
  if (!link) return false;
  {
    std::lock_guard guard(mutex_);
    // The link is stored before the event, so a page that calls "get_current" on the event already
    // sees it.
    current_ = std::vector<std::string>{*link};
  }
  if (host_) host_->events().emit(std::string(kNewUrlEvent), Json::array({*link}));
  return true;
}

void raise_window(Window* window) {
  if (!window) return;
  window->show();
  window->unminimize();
  window->set_focus();
}

void accept_second_instance(PluginHost& host, DeepLinkPlugin& links, std::string_view label,
                            const std::vector<std::string>& args) {
  // The window is raised whether or not the arguments were a link.
  links.accept_hand_over(args);
  raise_window(host.window(label));
}

}  // namespace tarnel::shell::plugins
