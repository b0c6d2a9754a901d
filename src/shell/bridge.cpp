/*
 * Checks the page's text messages and routes each call either to a plugin command or to the
 * application's invoke handler. Router::receive refuses non-local pages and reads the message with
 * read_page_message. If that fails, it falls back to read_unreadable_call, which still answers
 * calls carrying the right key and an id. Names of the form "plugin:<plugin>|<command>" pass the
 * Capability check and reach run_command through the registered CommandTable. reply_text and
 * settle_script turn a result into the text and script the page's bridge reads.
 */
#include "shell/bridge.hpp"

#include <algorithm>

#include "core/runtime.hpp"
#include "core/text.hpp"
#include "shell/invoke_key.hpp"

namespace tarnel::shell {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

}  // namespace

// A call passes only when three things hold: locality fits local_only, the window label is listed
// in `windows`, and "<plugin>|<command>" was granted. An empty `windows` list refuses everything.
bool Capability::allows(std::string_view plugin, std::string_view command, std::string_view window_label,
                        bool local) const {
  if (local_only && !local) return false;
  if (std::find(windows.begin(), windows.end(), window_label) == windows.end()) return false;
  std::string entry(plugin);
  entry += '|';
  entry += command;
  return commands.contains(entry);
}

void Capability::grant(std::string_view plugin, std::string_view command) {
  std::string entry(plugin);
  entry += '|';
  entry += command;
  commands.insert(std::move(entry));
}

// The set is sorted, so every entry starting "event|" sorts at or after "event|" itself.
// lower_bound finds the first such entry, and one prefix test decides.
bool Capability::grants_plugin(std::string_view plugin) const {
  std::string prefix(plugin);
  prefix += '|';
  auto it = commands.lower_bound(prefix);
  return it != commands.end() && it->starts_with(prefix);
}

namespace {

// Only integer or string ids count; floating-point, boolean, null and structured ids are refused.
bool is_call_id(const Json& id) { return id.is_number_integer() || id.is_number_unsigned() || id.is_string(); }

bool has_key(const Json& message, std::string_view key) {
  auto given = message.find("key");
  return given != message.end() && given->is_string() && keys_equal(key, given->get_ref<const std::string&>());
}

}  // namespace

std::optional<PageMessage> read_page_message(std::string_view text, std::string_view key) {
  auto parsed = parse_json_with_duplicates(text, JsonParseOptions{.max_depth = 127});
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  Json& message = parsed->value;
  // A member repeated at the top level, such as a second "key", refuses the whole message.
  if (!parsed->duplicates.here().empty()) return std::nullopt;
  if (!has_key(message, key)) return std::nullopt;
  auto cmd = message.find("cmd");
  auto id = message.find("id");
  if (cmd == message.end() || !cmd->is_string() || id == message.end() || !is_call_id(*id)) return std::nullopt;

  PageMessage out{cmd->get<std::string>(), {}, *id};
  // A "bytes" member only marks the payload and takes precedence over "args". Absent or null args
  // leave the payload's object empty.
  if (message.contains("bytes")) {
    out.payload.is_bytes = true;
  } else if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    out.payload.object = std::move(*args);  // a page's arguments may be large: never copied
    out.payload.duplicates = parsed->duplicates.member("args");
  }
  return out;
}

std::optional<UnreadableCall> read_unreadable_call(std::string_view text, std::string_view key) {
  // The key and id are read from the leading members first, because the full text may not parse.
  // Without both, the message is dropped silently.
  Json members = leading_members(text);
  auto id = members.find("id");
  if (!has_key(members, key) || id == members.end() || !is_call_id(*id)) return std::nullopt;
  auto parsed = parse_json_with_duplicates(text, JsonParseOptions{.max_depth = 127});
  if (!parsed) return UnreadableCall{*id, "invalid call: " + parsed.error()};
  // A repeated member may be an attempt to slip a second key past the check: dropped as before.
  if (!parsed->duplicates.here().empty()) return std::nullopt;
  // At this point the text parses without repeats and has the key and an id, so the refusal is put
  // down to the command name.
  return UnreadableCall{*id, "invalid call: no command name"};
}

std::string settle_script(const Json& id, const CommandResult& result) {
  // The answer goes in as a string literal that the page parses: data, never script source.
  std::string script = "window.__TARNEL__&&window.__TARNEL__.__answer(";
  script += dump_compact(id);
  script += ',';
  script += dump_compact(Json(reply_text(result)));
  script += ");";
  return script;
}

std::string reply_text(const CommandResult& result) {
  std::string text = result ? "[true," : "[false,";
  // A failure "boom" gives [false,"boom"].
  text += result ? dump_compact(*result) : dump_compact(Json(result.error()));
  text += ']';
  return text;
}

void run_command(const CommandSpec& spec, std::string name, CallPayload payload, Answer answer) {
  // Sync commands answer on the calling thread before returning. Async ones run as a task on the
  // shared runtime and answer from there.
  if (spec.mode == CommandMode::Sync) {
    answer(run_guarded(spec, name, std::move(payload)));
    return;
  }
  Runtime::shared().spawn([&spec, name = std::move(name), payload = std::move(payload),
                           answer = std::move(answer)]() mutable {
    answer(run_guarded(spec, name, std::move(payload)));
  });
}

Router::Router(std::string key, Capability capability) : key_(std::move(key)), capability_(std::move(capability)) {}

void Router::add_plugin(std::string name, CommandTable commands) {
  // Registering also marks the name known, and adding a name again replaces its table.
  known_.insert(name);
  plugins_.insert_or_assign(std::move(name), std::move(commands));
}

bool Router::receive(std::string_view text, std::string_view origin, bool local, std::string_view window_label,
                     const std::function<void(Json id, CommandResult result)>& deliver) const {
  // Non-local content gets false, and no answer is ever sent.
  if (!local) return false;
  auto message = read_page_message(text, key_);
  if (!message) {
    auto unreadable = read_unreadable_call(text, key_);
    if (!unreadable) return false;
    deliver(std::move(unreadable->id), std::unexpected(std::move(unreadable->reason)));
    return true;
  }
  Json id = message->id;
  dispatch(std::move(*message), origin, local, window_label,
           [deliver, id = std::move(id)](CommandResult result) { deliver(id, std::move(result)); });
  return true;
}

void Router::dispatch(PageMessage message, std::string_view origin, bool local, std::string_view window_label,
                      Answer answer) const {
  std::string_view name = message.cmd;
  // "plugin:window|close" splits into plugin "window" and command "close". A "plugin:" name
  // without '|' goes to the application like any other name.
  if (name.starts_with(plugin_prefix)) {
    auto rest = name.substr(plugin_prefix.size());
    auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      dispatch_plugin(name, rest.substr(0, bar), rest.substr(bar + 1), std::move(message.payload), window_label,
                      local, std::move(answer));
      return;
    }
  }
  Call call{message.cmd, std::move(message.payload), std::string(origin), std::string(window_label)};
  // The error text is built before the call is handed over. The handler gets a copy of `answer`,
  // and this one is used only when the handler declines or is unset.
  std::string unknown = "Command " + echoed(message.cmd) + " not found";
  if (!handler_ || !handler_(std::move(call), answer)) answer(std::unexpected(std::move(unknown)));
}

void Router::dispatch_plugin(std::string_view full_name, std::string_view plugin, std::string_view command,
                             CallPayload payload, std::string_view window_label, bool local, Answer answer) const {
  // A plugin counts as known when registered, listed as known, or named in some grant. The checks
  // then run in order: unknown plugin, ACL refusal, missing implementation.
  if (!known_.contains(plugin) && !capability_.grants_plugin(plugin)) {
    answer(std::unexpected("plugin " + echoed(plugin) + " not found"));
    return;
  }
  if (!capability_.allows(plugin, command, window_label, local)) {
    answer(std::unexpected("Command " + echoed(full_name) + " not allowed by ACL"));
    return;
  }
  auto table = plugins_.find(plugin);
  const CommandSpec* spec = table == plugins_.end() ? nullptr : table->second.find(command);
  if (spec == nullptr) {
    // Granted, but this shell has no implementation of it.
    answer(std::unexpected("Command " + echoed(full_name) + " is not supported by this shell"));
    return;
  }
  run_command(*spec, std::string(command), std::move(payload), std::move(answer));
}

}  // namespace tarnel::shell
