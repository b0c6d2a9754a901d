#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/command.hpp"

namespace tarnel::shell {

// Answers a call exactly once, from any thread.
using Answer = std::function<void(CommandResult)>;

// A call of the page, as the shell hands it to the application's command handler.
struct Call {
  std::string name;
  CallPayload payload;
  std::string origin;        // of the calling page, taken from the web view
  std::string window_label;  // of the calling window
};

// Runs the application command of `call.name` and answers it, or returns false when there is no
// such command (the shell then answers "Command {} not found").
using InvokeHandler = std::function<bool(Call call, Answer answer)>;

// The plugin commands the page may call, with the windows and content they are granted to.
struct Capability {
  std::vector<std::string> windows;                  // window labels
  bool local_only = true;                            // only pages served from the embedded files
  std::set<std::string, std::less<>> commands;  // "<plugin>|<command>"

  void grant(std::string_view plugin, std::string_view command);
  bool grants_plugin(std::string_view plugin) const;

  bool allows(std::string_view plugin, std::string_view command, std::string_view window_label, bool local) const;
};

// A page message once its key has been checked.
struct PageMessage {
  std::string cmd;
  CallPayload payload;
  Json id;
};

// Reads `{cmd, args, key, id}` (or `{cmd, bytes, key, id}`). Nothing when the text is not such
// an object or the key is missing or wrong: the message is then dropped without an answer.
std::optional<PageMessage> read_page_message(std::string_view text, std::string_view key);

// A message with the right key and a call id whose call cannot be read (text that is no JSON
// document, a missing or wrong `cmd`): the page's call still gets an answer.
struct UnreadableCall {
  Json id;
  std::string reason;
};

// For a message that read_page_message refused: the call it names, when it has the right key and
// an id; nothing otherwise (it is then dropped without an answer).
std::optional<UnreadableCall> read_unreadable_call(std::string_view text, std::string_view key);

// The script that settles the page's call `id`: __settle(<id>, ok, <value or message>).
std::string settle_script(const Json& id, const CommandResult& result);

// The answer of a call as the page's bridge reads a reply: JSON `[true, value]` or
// `[false, "message"]`.
std::string reply_text(const CommandResult& result);

// Routes calls of the page: "plugin:<plugin>|<command>" through the capability check to the
// plugin, every other name to the application's command handler.
class Router {
 public:
  Router(std::string key, Capability capability);

  void set_invoke_handler(InvokeHandler handler) { handler_ = std::move(handler); }
  // A plugin's commands. `known` lists plugin names the page may address though nothing here
  // implements them (their granted commands answer a failure).
  void add_plugin(std::string name, CommandTable commands);
  void add_known_plugin(std::string name) { known_.insert(std::move(name)); }

  const std::string& key() const { return key_; }

  // One message of the page. `local` says whether the page is the application's own content.
  // Calls from other content, and calls without the right key or an id, are dropped: false, and
  // `deliver` is never called. A call with both that cannot be read is answered with an error.
  bool receive(std::string_view text, std::string_view origin, bool local, std::string_view window_label,
               const std::function<void(Json id, CommandResult result)>& deliver) const;

  // Runs one call that has passed the key check; `answer` is called exactly once.
  void dispatch(PageMessage message, std::string_view origin, bool local, std::string_view window_label,
                Answer answer) const;

 private:
  void dispatch_plugin(std::string_view full_name, std::string_view plugin, std::string_view command,
                       CallPayload payload, std::string_view window_label, bool local, Answer answer) const;

  std::string key_;
  Capability capability_;
  InvokeHandler handler_;
  std::map<std::string, CommandTable, std::less<>> plugins_;
  std::set<std::string, std::less<>> known_;
};

// Runs a command of a table as the application's commands run: Sync at once, Async as a
// detached task that reads its arguments there; an exception becomes "<name>: <what>".
void run_command(const CommandSpec& spec, std::string name, CallPayload payload, Answer answer);

}  // namespace tarnel::shell
