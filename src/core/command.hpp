#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tarnel {

// A command answers one JSON value or fails with one message string.
using CommandResult = Result<Json>;

// Conversions of one JSON value into a typed value, with the JSON reader's descriptions:
// "invalid type: string \"17\", expected u32", "invalid value: integer `-1`, expected u32".
Result<std::string> json_to_string(const Json& v);
Result<bool> json_to_bool(const Json& v);
Result<std::uint32_t> json_to_u32(const Json& v);
Result<std::uint64_t> json_to_u64(const Json& v);
Result<std::int64_t> json_to_i64(const Json& v);
Result<std::vector<std::string>> json_to_string_list(const Json& v);
// null -> nullopt, otherwise a string.
Result<std::optional<std::string>> json_to_optional_string(const Json& v);

// A record read the way the JSON reader reads a struct: an object with the named fields (other
// keys ignored, a repeated key "duplicate field `x`", a missing one "missing field `x`"), or an
// array of the values in field order ("invalid length 2, expected struct X with 4 elements";
// a longer array "invalid length 6, expected fewer elements in array"). Anything else is
// "invalid type: <value>, expected struct X". Repeated keys are those the parser recorded
// beside the value.
struct RecordField {
  std::string_view name;
  bool optional = false;  // may be absent from the object form (reads as null)
};

class Record {
 public:
  static Result<Record> read(const Json& value, const DuplicateKeys& duplicates, std::string_view struct_name,
                             std::initializer_list<RecordField> fields);
  // The value of field `index` (in declaration order); null when an optional field is absent.
  const Json& at(std::size_t index) const { return values_[index]; }
  // The repeated keys recorded for the value of field `index`.
  const DuplicateKeys& duplicates(std::size_t index) const { return duplicates_[index]; }
  Result<std::string> string(std::size_t index) const { return json_to_string(at(index)); }
  Result<std::optional<std::string>> optional_string(std::size_t index) const {
    return json_to_optional_string(at(index));
  }
  Result<std::vector<std::string>> string_list(std::size_t index) const {
    return json_to_string_list(at(index));
  }
  Result<std::uint64_t> u64(std::size_t index) const { return json_to_u64(at(index)); }

 private:
  std::vector<Json> values_;
  std::vector<DuplicateKeys> duplicates_;
};

// The arguments of one call: a JSON object, or a raw byte payload that carries no keys; with the
// repeated keys its parser recorded in the object.
struct CallPayload {
  Json object = Json::object();
  bool is_bytes = false;
  DuplicateKeys duplicates = {};
};

// Reads a call's arguments by key. Every failure is already the bridge's full message:
// "invalid args `key` for command `name`: cause".
class Args {
 public:
  Args(std::string command, CallPayload payload) : command_(std::move(command)), payload_(std::move(payload)) {}

  const std::string& command() const { return command_; }
  Result<Json> any(std::string_view key) const;
  Result<std::string> string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  // A typed value read by a reader that reports the JSON reader's cause.
  template <class T>
  Result<T> read(std::string_view key, const std::function<Result<T>(const Json&)>& reader) const {
    auto raw = lookup(key);
    if (!raw) return std::unexpected(raw.error());
    auto typed = reader(**raw);
    if (!typed) return std::unexpected(invalid(key, typed.error()));
    return typed;
  }
  // The same for a reader of records, which is given the repeated keys recorded for the value.
  template <class T>
  Result<T> read(std::string_view key, const std::function<Result<T>(const Json&, const DuplicateKeys&)>& reader) const {
    auto raw = lookup(key);
    if (!raw) return std::unexpected(raw.error());
    auto typed = reader(**raw, payload_.duplicates.member(key));
    if (!typed) return std::unexpected(invalid(key, typed.error()));
    return typed;
  }

  std::string invalid(std::string_view key, std::string_view cause) const;

 private:
  Result<const Json*> lookup(std::string_view key) const;
  std::string command_;
  CallPayload payload_;
};

enum class CommandMode { Sync, Async };

using CommandFn = std::function<CommandResult(const Args&)>;

// Takes a call's answer; called exactly once.
using Respond = std::function<void(CommandResult)>;
// A command that hands its answer to `respond` itself, once, before it returns: it may answer
// while it still holds a lock, so that the answer is ordered with what that lock orders (a
// game's log tail with that game's "launch-log" events).
using AnsweringFn = std::function<void(const Args&, const Respond&)>;

// The work of an async call, prepared where the call is received.
using CommandWork = std::function<CommandResult()>;
// An async command with a first step that runs where its calls are received, in the order they
// arrive, before the call waits for a worker: what the call must note at that moment (a count
// that later calls move on), the rest left to the work it returns.
using StagedFn = std::function<CommandWork(const Args&)>;

class Lane;

struct CommandSpec {
  std::string name;
  CommandMode mode;
  CommandFn run;  // for a command that answers itself or is staged: the answer it gives
  Lane* lane = nullptr;  // async calls run on this lane's bound; none: straight on the runtime
  AnsweringFn answering = {};  // set for a command that answers itself
  StagedFn staged = {};        // set for a staged command
};

// Runs `spec` as the call `name`; an exception escaping the command is the call's error:
// "<name>: <what()>", or "<name>: unknown error" when it is no std::exception.
CommandResult run_guarded(const CommandSpec& spec, const std::string& name, CallPayload payload);
// The same, handing the answer to `respond`; a command that answers itself does so from inside.
void answer_guarded(const CommandSpec& spec, const std::string& name, CallPayload payload, const Respond& respond);
// A staged command's first step, run now; the work it returns answers as `run_guarded` does.
CommandWork stage_guarded(const CommandSpec& spec, const std::string& name, CallPayload payload);

// The application's commands by exact, case-sensitive name.
class CommandTable {
 public:
  void add(std::string name, CommandMode mode, CommandFn run, Lane* lane = nullptr);
  void add_answering(std::string name, CommandMode mode, AnsweringFn answering, Lane* lane = nullptr);
  void add_staged(std::string name, StagedFn staged, Lane* lane = nullptr);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

}  // namespace tarnel
