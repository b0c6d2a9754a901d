#pragma once

// Deep links: a start whose only argument is a URL of one of the configured schemes opens with
// that link as the current one; a running instance that receives such a hand-over replaces its
// current link and tells the page with "deep-link://new-url". Nothing is registered with the
// system at run time (the desktop entry does that when the program is installed).

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.hpp"

namespace tarnel::shell::plugins {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// The parsed link when `args` is exactly the program and one argument that parses as a URL of
// one of `schemes`.
std::optional<std::string> lone_link_argument(const std::vector<std::string>& args,
                                              const std::vector<std::string>& schemes);

class DeepLinkPlugin final : public Plugin {
 public:
  explicit DeepLinkPlugin(std::vector<std::string> schemes);

  std::string_view name() const override { return "deep-link"; }
  // Takes the link of the process's own command line, without an event.
  Result<void> setup(PluginHost& host) override;
  // "get_current": the current links (a list of one URL) or null.
  void commands(CommandTable& table) override;

  // A second start's arguments: a lone link replaces the current ones and is emitted as [href].
  // True when it was a link.
  bool accept_hand_over(const std::vector<std::string>& args);

  std::optional<std::vector<std::string>> current() const;

 private:
  std::vector<std::string> schemes_;
  PluginHost* host_ = nullptr;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;
};

// What a running instance does with a second start: the deep-link rule above, then the window
// `label` is shown, restored and focused (each step's outcome ignored). Runs on the UI thread.
void accept_second_instance(PluginHost& host, DeepLinkPlugin& links, std::string_view label,
                            const std::vector<std::string>& args);

// Shows, restores and focuses a window; nothing when it is gone.
void raise_window(Window* window);

}  // namespace tarnel::shell::plugins
