// The bridge's reading of a page message and of its arguments: every typed read either gives a
// value or fails with the full "invalid args `key` for command `name`: cause" message, and the
// record of repeated keys only ever names keys the message really has.
#include "core/command.hpp"
#include "fuzz_support.hpp"
#include "json_adapter.hpp"
#include "shell/bridge.hpp"

namespace {

using namespace tarnel;

// The prefix is rebuilt from the key and the command the Args object reports. A failure must start
// with it and carry a cause after it, so a key "spec" on command "launch_spawn" needs "invalid
// args `spec` for command `launch_spawn`: " plus at least one character.
void check_failure(const Args& args, std::string_view key, const std::string& message) {
  auto prefix = "invalid args `" + std::string(key) + "` for command `" + args.command() + "`: ";
  FUZZ_CHECK(message.starts_with(prefix) && message.size() > prefix.size());
}

// Successful reads are not inspected. Only a failed read's message is checked, so one template
// covers every result type.
template <class T>
void check_read(const Args& args, std::string_view key, const Result<T>& result) {
  if (!result) check_failure(args, key, result.error());
}

// Every typed reader is tried on the same key whether the key is present, missing or of another
// type, so each reader's own failure path must produce the full message.
void read_every_way(const Args& args, std::string_view key) {
  check_read(args, key, args.any(key));
  check_read(args, key, args.string(key));
  check_read(args, key, args.boolean(key));
  check_read(args, key, args.u32(key));
  check_read(args, key, args.u64(key));
  // The generic read<T> with the adapter's converters must put the same prefix on a converter's
  // cause as the built-in readers do.
  check_read(args, key, args.read<std::int64_t>(key, json_to_i64));
  check_read(args, key, args.read<std::vector<std::string>>(key, json_to_string_list));
  check_read(args, key, args.read<std::optional<std::string>>(key, json_to_optional_string));
}

// The schema has three fields named a, b and c; only b carries the true flag. A refused record
// only needs a non-empty message.
void read_as_record(const Json& value, const DuplicateKeys& duplicates) {
  auto record = Record::read(value, duplicates, "Probe", {{"a"}, {"b", true}, {"c"}});
  if (!record) {
    FUZZ_CHECK(!record.error().empty());
    return;
  }
  // Indexes 0 to 2 are the three schema fields. Every accessor runs on every field and its result
  // is dropped, so only an abort or crash counts.
  for (std::size_t i = 0; i < 3; ++i) {
    (void)record->string(i);
    (void)record->u64(i);
    (void)record->string_list(i);
    (void)record->optional_string(i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message = shell::read_page_message(fuzz::as_text(data, size), "k3y");
  if (!message) return 0;
  FUZZ_CHECK(message->id.is_number_integer() || message->id.is_number_unsigned() || message->id.is_string());
  const Json& object = message->payload.object;
  // The duplicate record must name only keys the parsed object really has, at every depth.
  FUZZ_CHECK(fuzz::duplicates_name_real_keys(object, message->payload.duplicates));
  Args args(message->cmd, message->payload);

  // The fixed names, the empty key included, are always probed even when the object lacks them.
  // The object's own keys are added until there are 12 keys, which bounds the work per input.
  std::vector<std::string> keys{"spec", "value", ""};
  if (object.is_object()) {
    for (const auto& [key, value] : object.items()) {
      if (keys.size() >= 12) break;
      keys.push_back(key);
      // Each member's duplicate record comes from member(key), so a record read of a nested object
      // sees only its own repeats.
      read_as_record(value, message->payload.duplicates.member(key));
    }
  }
  for (const auto& key : keys) read_every_way(args, key);
  read_as_record(object, message->payload.duplicates);

  (void)shell::settle_script(message->id, CommandResult(object));
  (void)shell::reply_text(CommandResult(std::unexpected(std::string("x"))));
  return 0;
}
