/*
 * Runs a private D-Bus session bus and a gnome-keyring secrets daemon as child processes, each
 * started by start_child with its stdio wired to pipes or /dev/null. The constructor starts the
 * bus, takes its address from the daemon's first output line and exports it, then starts the
 * keyring on that bus and polls with dbus-send until the Secret Service name has an owner. Stalled
 * pauses and resumes the keyring daemon with job-control signals.
 */
#include "support/secret_service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarnel::test {
namespace {

// A session bus without service activation, so nothing but our own daemon can own the
// Secret Service name.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The ends the parent keeps; -1 means that stream was not piped.
struct Child {
  pid_t pid;
  int stdin_fd;   // write end, or -1
  int stdout_fd;  // read end, or -1
};

// Starts `argv` with extra environment entries; the child gets SIGTERM when this process ends.
Child start_child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, bool pipe_stdin,
                  bool pipe_stdout) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // The pipes are close-on-exec so other children never inherit their ends; the dup2 copies in the
  // child lack the flag and so survive exec.
  if (pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe_stdout && ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The extra entries replace inherited ones of the same name.
  std::vector<std::string> env_strings = extra_env;
  // Names are matched including the '=': an extra "HOME=/x" drops an inherited "HOME=/root" but
  // keeps "HOMEDIR=...".
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& extra : extra_env) replaced = replaced || extra.starts_with(name);
    if (!replaced) env_strings.emplace_back(entry);
  }
  // Everything is built before fork, so the child only wires descriptors and execs.
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal only covers a parent that ends after prctl, so a child whose parent already
    // ended quits here.
    if (::getppid() != parent) ::_exit(127);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(pipe_stdin ? in[0] : null, 0);
    ::dup2(pipe_stdout ? out[1] : null, 1);
    ::dup2(null, 2);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  if (pipe_stdin) ::close(in[0]);
  // Closing the child's ends here lets the reader see end-of-file once the child exits.
  if (pipe_stdout) ::close(out[1]);
  return {pid, in[1], out[0]};
}

// Reads until a newline, end-of-file or the deadline and returns the text before the first
// newline, or all of it if none came.
std::string read_first_line(int fd, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string text;
  while (text.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[512];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

// dbus-send inherits DBUS_SESSION_BUS_ADDRESS from this process, so it asks the private bus once
// the constructor has exported it.
bool secrets_name_is_owned() {
  Child probe = start_child({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.freedesktop.secrets"},
                            {}, false, true);
  std::string reply;
  char chunk[512];
  ssize_t n;
  while ((n = ::read(probe.stdout_fd, chunk, sizeof chunk)) > 0) reply.append(chunk, static_cast<std::size_t>(n));
  ::close(probe.stdout_fd);
  ::waitpid(probe.pid, nullptr, 0);
  return reply.find("boolean true") != std::string::npos;
}

}  // namespace

// Built on the first call, once even across threads; if the constructor throws, the next call
// tries again.
const SecretService& SecretService::shared() {
  static SecretService service;
  return service;
}

// The daemons are not stopped here: libsecret's bus connection ends the process when its bus
// goes away, so they end after us (they get SIGTERM when this process ends).
SecretService::~SecretService() = default;

SecretService::SecretService() {
  auto home = folder_ / "home";
  auto runtime = folder_ / "run";
  std::filesystem::create_directories(home / "data");
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  std::ofstream(folder_ / "bus.conf") << kBusConfig;

  Child bus = start_child({"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(), "--nofork",
                           "--print-address=1"},
                          {}, false, true);
  // --nofork keeps dbus-daemon as our own child so the death signal reaches it.
  bus_address_ = read_first_line(bus.stdout_fd, std::chrono::seconds(60));
  if (bus_address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);

  // The keyring lives in our folder; an empty password line creates and unlocks "login",
  // which becomes the default collection.
  Child keyring = start_child({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                              {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                               "XDG_RUNTIME_DIR=" + runtime.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus_address_},
                              true, false);
  keyring_pid_ = keyring.pid;
  // One newline on stdin is the empty password; closing the pipe ends the input.
  if (::write(keyring.stdin_fd, "\n", 1) != 1) throw std::runtime_error("cannot unlock the keyring");
  ::close(keyring.stdin_fd);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Each round runs a fresh dbus-send, 50 ms apart, for up to 60 s.
  while (!secrets_name_is_owned()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("gnome-keyring did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

SecretService::Stalled::Stalled(const SecretService& service) : keyring_pid_(service.keyring_pid_) {
  if (::kill(keyring_pid_, SIGSTOP) != 0) throw std::runtime_error("cannot stop the keyring daemon");
  // Stopped for sure before anything is sent to it.
  siginfo_t info{};
  // WNOWAIT leaves the stopped state unreaped, so later waits on this child still see it.
  if (::waitid(P_PID, static_cast<id_t>(keyring_pid_), &info, WSTOPPED | WNOWAIT) != 0) {
    throw std::runtime_error("the keyring daemon did not stop");
  }
}

SecretService::Stalled::~Stalled() { ::kill(keyring_pid_, SIGCONT); }

}  // namespace tarnel::test
