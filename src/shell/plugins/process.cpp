/*
 * Gives the page two commands that end or restart the application through the host stored by
 * setup, which must run before either command is called.
 */
#include "shell/plugins/process.hpp"

#include <cstdint>

namespace tarnel::shell::plugins {

Result<void> ProcessPlugin::setup(PluginHost& host) {
  host_ = &host;
  return {};
}

void ProcessPlugin::commands(CommandTable& table) {
  table.add("exit", CommandMode::Sync, [this](const Args& args) -> CommandResult {
    // The code may be left out (0).
    auto given = args.any("code");
    std::int64_t code = 0;
    // A missing or null code means 0. Any other value must read as a 64-bit integer and then fit
    // an i32, so 2147483648 is rejected as out of range.
    if (given && !given->is_null()) {
      auto read = json_to_i64(*given);
      if (!read) return std::unexpected(args.invalid("code", read.error()));
      code = *read;
    }
    if (code < INT32_MIN || code > INT32_MAX) return std::unexpected(args.invalid("code", "out of range for i32"));
    host_->exit(static_cast<int>(code));
    return Json(nullptr);  // not reached
  });
  table.add("restart", CommandMode::Sync, [this](const Args&) -> CommandResult {
    auto restarted = host_->restart();
    // A failed restart answers the host's error to the page.
    if (!restarted) return std::unexpected(restarted.error());
    return Json(nullptr);
  });
}

}  // namespace tarnel::shell::plugins
