#pragma once
#include <string>

#include "core/json.hpp"

namespace tarnel {

// Where the back end sends events for the page ("launch-log", "menu:preferences", ...).
// Implementations may be called from any thread and keep the order of one caller's events.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& name, const Json& payload) = 0;
};

}  // namespace tarnel
