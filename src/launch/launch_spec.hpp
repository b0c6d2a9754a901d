#pragma once
#include <string>
#include <vector>

#include "core/command.hpp"

namespace tarnel::launch {

// The `spec` argument of launch_spawn. Other keys (the page also sends `classpath`) are ignored.
struct LaunchSpecDto {
  std::string java_path;
  std::string main_class;
  std::vector<std::string> jvm_args;
  std::vector<std::string> game_args;
  std::string game_dir;
};

// An object with the five fields (the two lists may be absent) or an array of the five values.
Result<LaunchSpecDto> read_launch_spec(const Json& value, const DuplicateKeys& duplicates);

}  // namespace tarnel::launch
