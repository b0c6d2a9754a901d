/*
 * Runs a named command, inline when it is synchronous, else as a task on the shared runtime; its
 * result, or a thrown std::exception turned into "name: message", always goes to the responder.
 */
#include "lib/invoke_handler.hpp"

#include <exception>

#include "core/runtime.hpp"

namespace tarnel {
namespace {

CommandResult run_guarded(const CommandSpec& spec, const Args& args) {
  try {
    return spec.run(args);
  } catch (const std::exception& e) {
    return std::unexpected(spec.name + ": " + e.what());
  }
}

}  // namespace

bool invoke_handler(const CommandTable& table, const std::string& name, CallPayload payload, Responder respond) {
  const CommandSpec* spec = table.find(name);
  // An unknown name returns false without ever calling respond.
  if (spec == nullptr) return false;
  if (spec->mode == CommandMode::Sync) {
    respond(run_guarded(*spec, Args(name, std::move(payload))));
    return true;
  }
  // The task keeps spec as a pointer, so the table must outlive the task.
  Runtime::shared().spawn([spec, name, payload = std::move(payload), respond = std::move(respond)]() mutable {
    respond(run_guarded(*spec, Args(name, std::move(payload))));
  });
  return true;
}

}  // namespace tarnel
