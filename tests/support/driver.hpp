#pragma once
// Runs the command test driver (tarnel-test-driver) as a child process: one JSON call a line in,
// one JSON answer or event a line out.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/fixture.hpp"

namespace tarnel::test {

using Environment = std::map<std::string, std::string>;

// HOME set to `home` (the XDG folders default to folders under it), PATH kept, and the
// in-memory credential store, so that no test reaches the user's own keyring. For the real
// libsecret store, erase TARNEL_DRIVER_MEMORY_CREDENTIALS and set DBUS_SESSION_BUS_ADDRESS to
// the private bus of SecretService.
Environment environment_for_home(const std::filesystem::path& home);

std::filesystem::path driver_program();

// A child started with exactly `environment`, its standard input and output each a pipe of
// ours: `input` is the write end, `output` the read end. Throws when it cannot start.
struct PipedChild {
  pid_t pid;
  int input;
  int output;
};
PipedChild spawn_piped(const std::vector<std::string>& argv, const Environment& environment);

class Driver {
 public:
  // Starts the driver with exactly `environment`.
  explicit Driver(const Environment& environment);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  void send_line(const std::string& line);
  // The next line of output, parsed; nullopt at end of output or after the timeout.
  std::optional<Json> read(std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // Sends {"cmd", "args", "id"} and returns the answer carrying that id; events and other
  // answers read meanwhile are kept in `others`.
  Json call(const std::string& command, const Json& args = Json::object(),
            std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // Ends the input and waits for the exit code (-1 after the timeout, when the driver is killed).
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(120));

  std::vector<Json> others;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  long next_id_ = 1;
};

}  // namespace tarnel::test
