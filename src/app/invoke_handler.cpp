/*
 * Dispatches a named call through the command table: unknown names return false, sync commands
 * answer on the calling thread, and async ones become a task spawned on the command's lane or on
 * the shared runtime.
 */
#include "app/invoke_handler.hpp"

#include "core/runtime.hpp"

namespace tarnel {

bool invoke_handler(const CommandTable& table, const std::string& name, CallPayload payload, Responder respond) {
  const CommandSpec* spec = table.find(name);
  if (spec == nullptr) return false;
  if (spec->mode == CommandMode::Sync) {
    answer_guarded(*spec, name, std::move(payload), respond);
    return true;
  }
  std::function<void()> task;
  if (spec->staged) {
    // stage_guarded runs now, on the calling thread; only the work it returns runs later in the
    // task.
    task = [work = stage_guarded(*spec, name, std::move(payload)), respond = std::move(respond)] { respond(work()); };
  } else {
    task = [spec, name, payload = std::move(payload), respond = std::move(respond)]() mutable {
      answer_guarded(*spec, name, std::move(payload), respond);
    };
  }
  if (spec->lane != nullptr) {
    spec->lane->spawn(std::move(task));
  } else {
    Runtime::shared().spawn(std::move(task));
  }
  return true;
}

}  // namespace tarnel
