// The command test driver: the real command table over standard input and output.
// One JSON call a line: {"cmd": NAME, "args": {...}, "id": ANY, "bytes": true?}
// One JSON answer a line: {"ok": true, "value": V} or {"ok": false, "error": "..."} (+ "id", also
// for a line that cannot be read but names its id).
// Events: {"event": NAME, "payload": P}. Exits when input has ended and every answer is out.
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "config/identity.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "net/http_client.hpp"
#include "app/application.hpp"
#include "app/environment.hpp"
#include "app/invoke_handler.hpp"
#include "app/run.hpp"
#include "shell/plugin.hpp"

namespace {

std::mutex output_mutex;

void write_line(const tarnel::Json& value) {
  std::lock_guard lock(output_mutex);
  std::cout << tarnel::dump_compact(value) << "\n" << std::flush;
}

class PrintingEvents final : public tarnel::EventSink {
 public:
  void emit(const std::string& name, const tarnel::Json& payload) override {
    write_line({{"event", name}, {"payload", payload}});
  }
  // The same lines as `emit` gives, written as they come: a chatty game's output stays cheap.
  void emit_serialized(const std::string& name, const std::vector<std::string>& payloads) override {
    std::string prefix = "{\"event\":" + tarnel::dump_compact(tarnel::Json(name)) + ",\"payload\":";
    std::string out;
    for (const auto& payload : payloads) out.append(prefix).append(payload).append("}\n");
    std::lock_guard lock(output_mutex);
    std::cout << out << std::flush;
  }
};

class Outstanding {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) zero_.notify_all();
  }
  void wait_zero() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int count_ = 0;
};

// What the page's fetch bridge needs of the shell: events and resource ids. There is no window
// and no UI thread here; work for the UI thread runs at once.
class DriverHost final : public tarnel::shell::PluginHost {
 public:
  explicit DriverHost(tarnel::EventSink& events) : events_(events) {}
  tarnel::EventSink& events() override { return events_; }
  tarnel::shell::ResourceTable& resources() override { return resources_; }
  void post_to_ui(std::function<void()> work) override { work(); }
  tarnel::shell::Window* window(std::string_view) override { return nullptr; }
  const std::vector<std::string>& arguments() const override { return arguments_; }
  void on_exit(std::function<void()>) override {}
  void on_restart_failed(std::function<void()>) override {}
  [[noreturn]] void exit(int code) override { std::_Exit(code); }
  tarnel::Result<void> restart() override { return std::unexpected("the test driver cannot restart"); }

 private:
  tarnel::EventSink& events_;
  tarnel::shell::ResourceTable resources_;
  std::vector<std::string> arguments_;
};

constexpr std::string_view http_prefix = "plugin:http|";

std::unique_ptr<tarnel::platform::CredentialStore> make_store() {
  const char* memory = std::getenv("TARNEL_DRIVER_MEMORY_CREDENTIALS");
  if (memory != nullptr && std::string(memory) == "1") return std::make_unique<tarnel::platform::MemoryCredentialStore>();
  return tarnel::platform::make_system_credential_store(std::string(tarnel::config::identifier));
}

}  // namespace

int main() {
  // Lines are read a block at a time, not a character at a time through C's stdio; every
  // answer is still flushed as it is written.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  const tarnel::Environment environment = tarnel::read_environment();
  tarnel::platform::set_program_search(tarnel::read_program_search());
  tarnel::configure_shared_http_client(environment);
  PrintingEvents events;
  tarnel::Application app(events, make_store(), environment);
  DriverHost host(events);
  auto http = tarnel::make_http_plugin(environment);
  if (!http || !(*http)->setup(host)) {
    std::cerr << "driver: the fetch bridge did not start\n";
    return 1;
  }
  tarnel::CommandTable http_commands;
  (*http)->commands(http_commands);
  Outstanding outstanding;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = tarnel::parse_json_with_duplicates(line, {.max_depth = 127});
    tarnel::Json* call = parsed ? &parsed->value : nullptr;
    if (!call || !call->is_object() || !call->contains("cmd") || !(*call)["cmd"].is_string() ||
        (call->contains("bytes") && !(*call)["bytes"].is_boolean())) {
      // A call that names its id gets its answer, even when the rest cannot be read.
      tarnel::Json refusal{{"ok", false}, {"error", "driver: malformed call line"}};
      tarnel::Json named = tarnel::leading_members(line);
      if (named.contains("id")) refusal["id"] = named["id"];
      write_line(refusal);
      continue;
    }
    tarnel::Json id = call->contains("id") ? (*call)["id"] : tarnel::Json();
    bool has_id = call->contains("id");
    tarnel::CallPayload payload;
    if (call->contains("bytes") && (*call)["bytes"].get<bool>()) {
      payload.is_bytes = true;
    } else if (call->contains("args")) {
      payload.object = std::move((*call)["args"]);
      payload.duplicates = parsed->duplicates.member("args");
    }
    std::string name = (*call)["cmd"].get<std::string>();
    outstanding.add();
    auto respond = [id, has_id, &outstanding](tarnel::CommandResult result) {
      tarnel::Json answer = result ? tarnel::Json{{"ok", true}, {"value", *result}}
                                   : tarnel::Json{{"ok", false}, {"error", result.error()}};
      if (has_id) answer["id"] = id;
      write_line(answer);
      outstanding.done();
    };
    const bool is_fetch = name.starts_with(http_prefix);
    const tarnel::CommandTable& table = is_fetch ? http_commands : app.commands();
    if (is_fetch) name.erase(0, http_prefix.size());
    if (!tarnel::invoke_handler(table, name, std::move(payload), respond)) {
      respond(std::unexpected("Command " + tarnel::echoed(name) + " not found"));
    }
  }
  outstanding.wait_zero();
  std::cout.flush();
  std::_Exit(0);
}
