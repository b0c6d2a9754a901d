#pragma once

// One running instance per user: a lock file held for the life of the first instance and a Unix
// stream socket beside it through which a later start hands its command line over and ends.
//
//   <folder>/<identifier>-sim.lock   flock(LOCK_EX) held by the running instance
//   <folder>/<identifier>-siw.sock   its hand-over socket (mode 0600, in the 0700 runtime folder)
//
// The hand-over message: the tag 1542 (4 bytes, little-endian), then the UTF-8 text of the
// working directory followed by "|" and each argument (the program's path first), then one NUL.
// The receiver accepts only peers of its own uid, reads at most 64 KiB, and answers one byte.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/command.hpp"
#include "shell/plugin.hpp"

namespace tarnel::shell::plugins {

inline constexpr std::uint32_t kHandOverTag = 1542;
inline constexpr std::size_t kHandOverLimit = 64 * 1024;

struct HandOver {
  std::string cwd;
  std::vector<std::string> args;
};

// The message bytes for a working directory and the arguments (program path first). A working
// directory that is not valid UTF-8 is sent as empty text.
std::string encode_hand_over(std::string_view cwd, const std::vector<std::string>& args);
// Reads a message: the tag must be 1542 (otherwise nullopt); the text ends at its first NUL, is
// decoded as UTF-8 with each invalid sequence as U+FFFD, and split at every "|".
std::optional<HandOver> decode_hand_over(std::string_view message);

struct SingleInstanceNames {
  std::filesystem::path lock;
  std::filesystem::path socket;
  static SingleInstanceNames in(const std::filesystem::path& folder, std::string_view identifier);
};

// The running instance's side: holds the lock and, when it got one, serves the socket on a thread
// of its own. Handed-over messages go to `on_message` on that thread.
class InstanceLock {
 public:
  enum class Role {
    First,        // this process holds the lock and serves the socket
    HandedOver,   // another instance runs and took the command line: end this process
    NoEndpoint,   // the lock is held but no socket answers: run on, without a socket
  };

  // Takes the lock or hands `cwd|args` to the instance that holds it.
  static Result<std::unique_ptr<InstanceLock>> acquire(const SingleInstanceNames& names, std::string_view cwd,
                                                       const std::vector<std::string>& args,
                                                       std::function<void(HandOver)> on_message);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Role role() const { return role_; }
  // Stops serving, removes the socket and gives the lock up. Safe to call more than once.
  void release();
  // After `release` (a restart whose new process did not start): takes the lock again and
  // serves the socket again. A lock that someone else took meanwhile leaves this process
  // running without one (NoEndpoint).
  void take_back();

 private:
  InstanceLock() = default;
  Result<void> serve(std::function<void(HandOver)> on_message);
  void receive_loop();
  void handle_peer(int fd);

  Role role_ = Role::NoEndpoint;
  SingleInstanceNames names_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  std::function<void(HandOver)> on_message_;
  std::thread receiver_;
};

// Sends one hand-over message to a socket and waits (bounded) for the one-byte answer. False when
// nothing listens there.
bool send_hand_over(const std::filesystem::path& socket, std::string_view message);

// The plugin: set up first of all plugins, it ends a second start with exit code 0 after the
// hand-over, before any window exists; the running instance hands every message to `callback`
// on the UI thread. The lock and the socket are released before the process ends or restarts.
// A `folder` that is not absolute (no private runtime folder was found) turns the plugin off.
class SingleInstancePlugin final : public Plugin {
 public:
  using Callback = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
  SingleInstancePlugin(std::filesystem::path folder, std::string identifier, Callback callback);

  std::string_view name() const override { return "single-instance"; }
  Result<void> setup(PluginHost& host) override;
  void commands(CommandTable&) override {}

  InstanceLock::Role role() const { return lock_ ? lock_->role() : InstanceLock::Role::NoEndpoint; }

 private:
  std::filesystem::path folder_;
  std::string identifier_;
  Callback callback_;
  std::shared_ptr<InstanceLock> lock_;
};

}  // namespace tarnel::shell::plugins
