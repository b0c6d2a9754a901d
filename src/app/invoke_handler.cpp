#include "app/invoke_handler.hpp"

#include "core/runtime.hpp"

namespace tarnel {

bool invoke_handler(const CommandTable& table, const std::string& name, CallPayload payload, Responder respond) {
  const CommandSpec* spec = table.find(name);
  if (spec == nullptr) return false;
  if (spec->mode == CommandMode::Sync) {
    respond(run_guarded(*spec, name, std::move(payload)));
    return true;
  }
  Runtime::shared().spawn([spec, name, payload = std::move(payload), respond = std::move(respond)]() mutable {
    respond(run_guarded(*spec, name, std::move(payload)));
  });
  return true;
}

}  // namespace tarnel
