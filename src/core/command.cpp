/*
 * Turns JSON call arguments into typed values and runs registered commands so that every call ends
 * in exactly one answer. The json_to_* conversions produce reader-style causes, which Args::read
 * wraps with the key and the command name; Record::read applies the struct rules to the object or
 * array form. CommandTable stores each command once by name, and gives answering and staged
 * commands a plain run function as well. run_guarded, stage_guarded and answer_guarded turn any
 * exception that escapes a command into the call's error text.
 */
#include "core/command.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace tarnel {
namespace {

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

// The parser keeps non-negative integers as unsigned and negative ones as signed, so both forms
// are checked. For u32, 4294967296 fails the maximum test and -1 fails the n >= 0 test; each gives
// "invalid value: integer `…`, expected u32". Floats and other types get the invalid-type message.
template <class T>
Result<T> json_to_unsigned(const Json& v, std::string_view type_name) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max()) {
      return std::unexpected("invalid value: integer `" + v.dump() + "`, expected " + std::string(type_name));
    }
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) return static_cast<T>(n);
    return std::unexpected("invalid value: integer `" + v.dump() + "`, expected " + std::string(type_name));
  }
  return std::unexpected(invalid_type(v, type_name));
}

// Runs `answering` and hands `respond` exactly one answer: the first it gives, else the error of
// what escapes it ("<name>: <what()>"), else "<name>: no answer".
void answer_once(const AnsweringFn& answering, const Args& args, const Respond& respond) {
  const std::string& name = args.command();
  // Set by the first answer, after which later answers and the fallback errors below are dropped,
  // so `respond` runs once.
  bool answered = false;
  auto once = [&](CommandResult answer) {
    if (answered) return;
    answered = true;
    respond(std::move(answer));
  };
  try {
    // The command gets `once` rather than `respond`, so a second answer from it is ignored.
    answering(args, once);
  } catch (const std::exception& e) {
    once(std::unexpected(name + ": " + e.what()));
  } catch (...) {
    once(std::unexpected(name + ": unknown error"));
  }
  // A command that returned without answering and threw nothing still yields an answer.
  if (!answered) once(std::unexpected(name + ": no answer"));
}

}  // namespace

Result<std::string> json_to_string(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> json_to_bool(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::uint32_t> json_to_u32(const Json& v) { return json_to_unsigned<std::uint32_t>(v, "u32"); }
Result<std::uint64_t> json_to_u64(const Json& v) { return json_to_unsigned<std::uint64_t>(v, "u64"); }

Result<std::int64_t> json_to_i64(const Json& v) {
  // Any integer stored as signed fits. Only unsigned values above INT64_MAX, such as
  // 9223372036854775808, are rejected.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected("invalid value: integer `" + v.dump() + "`, expected i64");
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  return std::unexpected(invalid_type(v, "i64"));
}

// The first element that is not a string fails the whole list with that element's own cause; its
// index is not reported.
Result<std::vector<std::string>> json_to_string_list(const Json& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto s = json_to_string(item);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::optional<std::string>> json_to_optional_string(const Json& v) {
  // Only null gives an empty optional; any other non-string fails as json_to_string does.
  if (v.is_null()) return std::optional<std::string>{};
  auto s = json_to_string(v);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>{std::move(*s)};
}

Result<Record> Record::read(const Json& value, const DuplicateKeys& duplicates, std::string_view struct_name,
                            std::initializer_list<RecordField> fields) {
  Record record;
  const std::vector<RecordField> list(fields);
  // One slot per field, so absent optional fields stay null with no recorded repeats, and at() is
  // valid for every declared index.
  record.values_.assign(list.size(), Json());
  record.duplicates_.assign(list.size(), DuplicateKeys());
  if (value.is_object()) {
    // Only repeats of declared fields fail; a repeated unknown key is ignored. This check runs
    // before any field is read, so a repeat is reported ahead of a missing field.
    for (const auto& name : duplicates.here()) {
      for (const auto& f : list) {
        if (f.name == name) return std::unexpected("duplicate field `" + std::string(f.name) + "`");
      }
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto it = value.find(std::string(list[i].name));
      if (it == value.end()) {
        if (!list[i].optional) return std::unexpected("missing field `" + std::string(list[i].name) + "`");
        continue;
      }
      record.values_[i] = *it;
      // The field's repeats travel with its value so that a nested Record::read can check the keys
      // below it.
      record.duplicates_[i] = duplicates.member(list[i].name);
    }
    return record;
  }
  if (value.is_array()) {
    std::size_t required = 0;
    for (const auto& f : list) {
      if (!f.optional) ++required;
    }
    (void)required;
    // For example, 6 elements for 4 fields fail here whatever the fields' optionality.
    if (value.size() > list.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    }
    // Fields with nothing left in the array must all be optional. With fields a, b and an optional
    // c, [1,2] reads and c stays null; [1] fails with "invalid length 1, expected struct X with 3
    // elements".
    if (value.size() < list.size()) {
      // Trailing optional fields may be left out of the array form.
      for (std::size_t i = value.size(); i < list.size(); ++i) {
        if (!list[i].optional) {
          return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct " +
                                 std::string(struct_name) + " with " + std::to_string(list.size()) + " elements");
        }
      }
    }
    // Elements fill fields by position, and each takes the repeats recorded under its index.
    for (std::size_t i = 0; i < value.size(); ++i) {
      record.values_[i] = value[i];
      record.duplicates_[i] = duplicates.element(i);
    }
    return record;
  }
  // Neither object nor array, for example a string or null.
  return std::unexpected(invalid_type(value, "struct " + std::string(struct_name)));
}

std::string Args::invalid(std::string_view key, std::string_view cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(cause);
}

Result<const Json*> Args::lookup(std::string_view key) const {
  // A bytes payload carries no keys, so every keyed read fails with this message.
  if (payload_.is_bytes) {
    return std::unexpected(invalid(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                            " but the IPC call used a bytes payload"));
  }
  // A payload that is not an object reads as if the key were missing.
  if (payload_.object.is_object()) {
    auto it = payload_.object.find(std::string(key));
    if (it != payload_.object.end()) return &*it;
  }
  return std::unexpected(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
}

Result<Json> Args::any(std::string_view key) const {
  auto raw = lookup(key);
  if (!raw) return std::unexpected(raw.error());
  return **raw;
}

Result<std::string> Args::string(std::string_view key) const {
  return read<std::string>(key, json_to_string);
}
Result<bool> Args::boolean(std::string_view key) const { return read<bool>(key, json_to_bool); }
Result<std::uint32_t> Args::u32(std::string_view key) const { return read<std::uint32_t>(key, json_to_u32); }
Result<std::uint64_t> Args::u64(std::string_view key) const { return read<std::uint64_t>(key, json_to_u64); }

void CommandTable::add(std::string name, CommandMode mode, CommandFn run, Lane* lane) {
  // The key is copied before `name` moves into the spec, so the error message still has it. A
  // second registration of a name throws instead of replacing the first.
  auto key = name;
  if (!commands_.emplace(key, CommandSpec{std::move(name), mode, std::move(run), lane}).second) {
    throw std::logic_error("command registered twice: " + key);
  }
}

void CommandTable::add_answering(std::string name, CommandMode mode, AnsweringFn answering, Lane* lane) {
  // Collects the single answer into a local, so an answering command can also be run as a plain
  // call that returns its result.
  auto run = [answering](const Args& args) {
    CommandResult answer;
    answer_once(answering, args, [&answer](CommandResult given) { answer = std::move(given); });
    return answer;
  };
  auto key = name;
  CommandSpec spec{std::move(name), mode, std::move(run), lane, std::move(answering)};
  if (!commands_.emplace(key, std::move(spec)).second) throw std::logic_error("command registered twice: " + key);
}

void CommandTable::add_staged(std::string name, StagedFn staged, Lane* lane) {
  // Runs the first step and its work back to back, so the staged split has no effect on this path.
  auto run = [staged](const Args& args) { return staged(args)(); };
  auto key = name;
  // Staged commands are always registered as Async, whatever lane they are given.
  CommandSpec spec{std::move(name), CommandMode::Async, std::move(run), lane, {}, std::move(staged)};
  if (!commands_.emplace(key, std::move(spec)).second) throw std::logic_error("command registered twice: " + key);
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

namespace {

// `step`'s answer, or the error of what escapes it: "<name>: <what()>", "<name>: unknown error".
template <class Step>
CommandResult guarded(const std::string& name, Step&& step) {
  try {
    return step();
  } catch (const std::exception& e) {
    return std::unexpected(name + ": " + e.what());
  } catch (...) {
    return std::unexpected(name + ": unknown error");
  }
}

}  // namespace

CommandResult run_guarded(const CommandSpec& spec, const std::string& name, CallPayload payload) {
  // Args is built inside the guarded step, so reading the payload is covered by the same catch.
  return guarded(name, [&] { return spec.run(Args(name, std::move(payload))); });
}

CommandWork stage_guarded(const CommandSpec& spec, const std::string& name, CallPayload payload) {
  CommandWork work;
  // The first step runs now, under guard; the Json() it returns only marks success, and the work
  // is kept in `work`.
  auto staged = guarded(name, [&]() -> CommandResult {
    work = spec.staged(Args(name, std::move(payload)));
    return Json();
  });
  // A failed first step becomes work that returns the same error later, so the call still answers
  // when a worker runs it.
  if (!staged) return [failure = std::move(staged)] { return failure; };
  // `name` is captured by value because the work runs after this call has returned.
  return [name, work = std::move(work)] { return guarded(name, work); };
}

void answer_guarded(const CommandSpec& spec, const std::string& name, CallPayload payload, const Respond& respond) {
  // A command without its own answering path is run to completion and its result is handed on.
  if (!spec.answering) {
    respond(run_guarded(spec, name, std::move(payload)));
    return;
  }
  answer_once(spec.answering, Args(name, std::move(payload)), respond);
}

// Names come out in the map's key order, which is sorted by bytes.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, spec] : commands_) out.push_back(name);
  return out;
}

}  // namespace tarnel
