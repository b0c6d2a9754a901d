#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tarnel {

// Where the back end sends events for the page ("launch-log", "menu:preferences", ...).
// Implementations may be called from any thread and keep the order of one caller's events.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& name, const Json& payload) = 0;

  // Several events of one name, in order, their payloads already written as compact JSON (as
  // dump_compact writes them). Sinks that queue text override this to skip the parse.
  virtual void emit_serialized(const std::string& name, const std::vector<std::string>& payloads) {
    for (const auto& text : payloads) {
      if (auto payload = parse_json(text)) emit(name, *payload);
    }
  }

  // The same for events that a sink which queues them may drop, oldest first, while the page is
  // far behind (a game's output): the page is then told how many of `source`'s were dropped.
  virtual void emit_droppable(const std::string& name, std::uint64_t source, std::vector<std::string> payloads) {
    (void)source;
    emit_serialized(name, payloads);
  }
};

}  // namespace tarnel
