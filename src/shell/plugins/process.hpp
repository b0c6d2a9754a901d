#pragma once

// The "process" plugin: the page ends the application with an exit code, or restarts it (the
// shell first runs every exit hook, so the single-instance lock and socket are free before the
// new process starts, then starts the same executable with the same arguments and ends with 0).

#include "shell/plugin.hpp"

namespace tarnel::shell::plugins {

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  Result<void> setup(PluginHost& host) override;
  // "exit" {code: i32}, "restart" {}. Neither answers when it succeeds.
  void commands(CommandTable& table) override;

 private:
  PluginHost* host_ = nullptr;
};

}  // namespace tarnel::shell::plugins
