/*
 * Reads the `spec` argument of launch_spawn into a LaunchSpecDto, from either the object form or
 * the array form that Record::read accepts. Each field is read from the record by its index. An
 * object that leaves out a list gets it empty.
 */
#include "launch/launch_spec.hpp"

namespace tarnel::launch {
namespace {

// A list field left out of the object form is empty; given, it must be a list of strings.
Result<std::vector<std::string>> list_or_empty(const Json& value, const Record& record, std::size_t index,
                                               const char* name) {
  // Only an object can leave a list out; an array always goes on to string_list, and so does an
  // object that holds the key.
  if (value.is_object() && !value.contains(name)) return std::vector<std::string>{};
  return record.string_list(index);
}

}  // namespace

Result<LaunchSpecDto> read_launch_spec(const Json& value, const DuplicateKeys& duplicates) {
  // The indexes 0 to 4 used below follow this field order, so reordering the list means
  // renumbering them.
  TARNEL_TRY(record, Record::read(value, duplicates, "LaunchSpecDto",
                                  {{"javaPath"}, {"mainClass"}, {"jvmArgs", true}, {"gameArgs", true}, {"gameDir"}}));
  LaunchSpecDto spec;
  TARNEL_TRY(java_path, record.string(0));
  TARNEL_TRY(main_class, record.string(1));
  TARNEL_TRY(jvm_args, list_or_empty(value, record, 2, "jvmArgs"));
  TARNEL_TRY(game_args, list_or_empty(value, record, 3, "gameArgs"));
  TARNEL_TRY(game_dir, record.string(4));
  spec.java_path = std::move(java_path);
  spec.main_class = std::move(main_class);
  spec.jvm_args = std::move(jvm_args);
  spec.game_args = std::move(game_args);
  spec.game_dir = std::move(game_dir);
  return spec;
}

}  // namespace tarnel::launch
