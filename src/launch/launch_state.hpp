#pragma once

namespace tarnel::launch {

// The games started by this launcher, their log buffers and the next id.
class LaunchState {
 public:
  LaunchState() = default;
  LaunchState(const LaunchState&) = delete;
  LaunchState& operator=(const LaunchState&) = delete;
};

}  // namespace tarnel::launch
