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
  auto task = [spec, name, payload = std::move(payload), respond = std::move(respond)]() mutable {
    respond(run_guarded(*spec, name, std::move(payload)));
  };
  if (spec->lane != nullptr) {
    spec->lane->spawn(std::move(task));
  } else {
    Runtime::shared().spawn(std::move(task));
  }
  return true;
}

}  // namespace tarnel
