/*
 * Keeps one running instance per user. acquire tries a non-blocking exclusive flock on the lock
 * file. The winner binds a private Unix socket, where a receiver thread accepts same-uid peers,
 * reads one NUL-terminated hand-over and answers one byte. A loser sends its working directory and
 * arguments there and waits for that byte. release stops the thread through a pipe, removes the
 * socket and drops the lock; take_back regains both after a failed restart.
 */
#include "shell/plugins/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/utf8.hpp"

namespace tarnel::shell::plugins {
namespace {

// A connected peer gets 2 s to finish its message, so a silent one cannot hold the only receiver
// thread for long.
constexpr auto kPeerReadTimeout = std::chrono::seconds(2);
constexpr auto kAckTimeout = std::chrono::seconds(10);

// sun_path must hold the path and its NUL. A longer path gives nullopt rather than a truncated
// address that would name another file.
std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Clamped at 0 because a negative timeout makes poll wait forever; a passed deadline then polls
// once without waiting.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// send may take only part of the bytes, so it loops. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE ending the process. EINTR retries, while 0 or any other error answers
// false.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string encode_hand_over(std::string_view cwd, const std::vector<std::string>& args) {
  std::string message(4, '\0');
  // The tag is written little-endian: 1542 gives the bytes 06 06 00 00.
  for (int i = 0; i < 4; ++i) message[i] = static_cast<char>((kHandOverTag >> (8 * i)) & 0xFF);
  // A cwd that is not valid UTF-8 is left out, so the text then starts with "|". For example,
  // "/home" with {"app", "-x"} gives "/home|app|-x" followed by a NUL.
  if (is_valid_utf8(cwd)) message += cwd;
  for (const auto& arg : args) message.append("|").append(to_valid_utf8(arg));
  message.push_back('\0');
  return message;
}

std::optional<HandOver> decode_hand_over(std::string_view message) {
  if (message.size() < 4) return std::nullopt;
  std::uint32_t tag = 0;
  // The tag is read back little-endian, matching encode_hand_over.
  for (int i = 0; i < 4; ++i) tag |= static_cast<std::uint32_t>(static_cast<unsigned char>(message[i])) << (8 * i);
  if (tag != kHandOverTag) return std::nullopt;
  auto text = message.substr(4);
  // The text is cut at the first NUL after the tag; with no NUL, the whole rest is kept.
  text = text.substr(0, text.find('\0'));
  auto decoded = to_valid_utf8(text);
  HandOver hand_over;
  std::size_t start = 0;
  bool first = true;
  // The first piece is always the cwd and every later one an argument. "/home|app|-x" gives cwd
  // "/home" and ["app", "-x"], "|a" gives an empty cwd and ["a"], and text without "|" gives a cwd
  // only.
  while (true) {
    auto bar = decoded.find('|', start);
    auto piece = decoded.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (first)
      hand_over.cwd = std::move(piece);
    else
      hand_over.args.push_back(std::move(piece));
    first = false;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return hand_over;
}

SingleInstanceNames SingleInstanceNames::in(const std::filesystem::path& folder, std::string_view identifier) {
  return {folder / (std::string(identifier) + "-sim.lock"), folder / (std::string(identifier) + "-siw.sock")};
}

bool send_hand_over(const std::filesystem::path& socket_path, std::string_view message) {
  auto address = socket_address(socket_path);
  if (!address) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Failing to connect means no instance serves the socket; the caller then runs this start as
  // NoEndpoint.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    ::close(fd);
    return false;
  }
  // Like a blocking window message: wait until the running instance has taken it.
  if (write_all(fd, message)) {
    // The wait for the answer byte is bounded by kAckTimeout, and EINTR restarts poll with only
    // the time still left.
    auto deadline = std::chrono::steady_clock::now() + kAckTimeout;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, remaining_ms(deadline)) < 0 && errno == EINTR) {
    }
    char ack;
    (void)!::read(fd, &ack, 1);
  }
  ::close(fd);
  // True once connected, whether or not the write or the answer succeeded: the running instance
  // was reachable, so this start counts as handed over.
  return true;
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::acquire(const SingleInstanceNames& names, std::string_view cwd,
                                                            const std::vector<std::string>& args,
                                                            std::function<void(HandOver)> on_message) {
  std::unique_ptr<InstanceLock> lock(new InstanceLock());
  lock->names_ = names;
  std::error_code ec;
  // Errors here are ignored; a missing folder surfaces as the open failure below.
  std::filesystem::create_directories(names.lock.parent_path(), ec);
  // O_NOFOLLOW refuses a symbolic link at the lock path.
  lock->lock_fd_ = ::open(names.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock->lock_fd_ < 0) return std::unexpected("open " + names.lock.string() + ": " + std::strerror(errno));
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of blocking this start. Any
  // other flock error fails acquire.
  if (::flock(lock->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    auto cause = errno;
    ::close(lock->lock_fd_);
    lock->lock_fd_ = -1;
    if (cause != EWOULDBLOCK) return std::unexpected("lock " + names.lock.string() + ": " + std::strerror(cause));
    // The lock file is closed first, so a loser never holds it.
    lock->role_ = send_hand_over(names.socket, encode_hand_over(cwd, args)) ? Role::HandedOver : Role::NoEndpoint;
    return lock;
  }
  lock->role_ = Role::First;
  // A socket failure does not fail acquire: the lock is still held, so this process stays the only
  // instance, only unreachable.
  if (auto served = lock->serve(std::move(on_message)); !served) {
    // Still the first instance, only unreachable: later starts will run on their own.
    lock->role_ = Role::NoEndpoint;
  }
  return lock;
}

Result<void> InstanceLock::serve(std::function<void(HandOver)> on_message) {
  auto address = socket_address(names_.socket);
  if (!address) return std::unexpected(std::string("socket path too long"));
  // A socket left by an instance that ended without removing it; the lock proves it is dead.
  ::unlink(names_.socket.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return std::unexpected(std::string(std::strerror(errno)));
  // umask 0177 makes bind create the socket with mode 0600, leaving no moment where it is wider;
  // chmod repeats that.
  auto old_mask = ::umask(0177);
  int bound = ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  ::umask(old_mask);
  if (bound != 0 || ::chmod(names_.socket.c_str(), 0600) != 0 || ::listen(listen_fd_, 8) != 0 ||
      ::pipe2(wake_fds_, O_CLOEXEC) != 0) {
    auto cause = std::string(std::strerror(errno));
    ::close(listen_fd_);
    listen_fd_ = -1;
    return std::unexpected(cause);
  }
  // on_message_ is set before the thread starts, so the thread never sees it empty.
  on_message_ = std::move(on_message);
  receiver_ = std::thread([this] { receive_loop(); });
  return {};
}

void InstanceLock::receive_loop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    // With no timeout, poll waits until a peer connects or release writes to the wake pipe. Any
    // error except EINTR ends the thread.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe ends the loop, even when a peer is also waiting.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      int peer = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // Peers are served one at a time on this thread, which is why each read is bounded by
      // kPeerReadTimeout.
      if (peer >= 0) handle_peer(peer);
    }
  }
}

void InstanceLock::handle_peer(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // SO_PEERCRED gives the connecting process's uid; a peer of another uid is closed unread and
  // unanswered.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::geteuid()) {
    ::close(fd);
    return;
  }
  std::string message;
  auto deadline = std::chrono::steady_clock::now() + kPeerReadTimeout;
  bool complete = false;
  while (!complete) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // too slow: dropped
    char buffer[4096];
    auto n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = !message.empty();  // the peer ended its message by closing
      break;
    }
    message.append(buffer, static_cast<std::size_t>(n));
    // A 4-byte tag plus 70000 bytes exceeds 65540 and is dropped unanswered.
    if (message.size() > 4 + kHandOverLimit) break;  // too long: dropped
    // The NUL is searched from offset 4 because the tag's own upper bytes are zero.
    complete = message.size() > 4 && message.find('\0', 4) != std::string::npos;
  }
  if (complete) {
    // A complete message with a wrong tag is still answered. The answer byte follows the callback,
    // so the sender's wait covers the handling.
    if (auto hand_over = decode_hand_over(message); hand_over && on_message_) on_message_(std::move(*hand_over));
    write_all(fd, std::string_view("\x01", 1));
  }
  ::close(fd);
}

void InstanceLock::release() {
  if (receiver_.joinable()) {
    (void)!::write(wake_fds_[1], "x", 1);
    receiver_.join();
  }
  for (int* fd : {&wake_fds_[0], &wake_fds_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(names_.socket.c_str());
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // gives the flock up
    lock_fd_ = -1;
  }
}

void InstanceLock::take_back() {
  // Only a First instance whose lock was released can take it back; a second call while holding it
  // does nothing.
  if (role_ != Role::First || lock_fd_ >= 0) return;
  lock_fd_ = ::open(names_.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
  // As at start-up, a lock held without a socket keeps this the first instance, unreachable.
  if (lock_fd_ < 0 || !serve(on_message_)) role_ = Role::NoEndpoint;
}

InstanceLock::~InstanceLock() { release(); }

// ---------------------------------------------------------------------------------------------

SingleInstancePlugin::SingleInstancePlugin(std::filesystem::path folder, std::string identifier, Callback callback)
    : folder_(std::move(folder)), identifier_(std::move(identifier)), callback_(std::move(callback)) {}

// Runs acquire and, for a second start, exits with 0 after the hand-over. Otherwise it keeps the
// lock in a shared pointer that the host's exit and restart-failure hooks also hold. Messages
// arrive on the receiver thread and are posted to the UI thread before reaching the callback.
Result<void> SingleInstancePlugin::setup(PluginHost& host) {
  // Without a private runtime folder there is nowhere safe for the lock and the socket (a
  // relative path would put them in the working directory): run as an instance nobody reaches.
  if (!folder_.is_absolute()) return {};
  std::error_code ec;
  // If the current folder cannot be read, cwd is empty text.
  auto cwd = std::filesystem::current_path(ec).string();
  auto* host_ptr = &host;
  // The handler captures copies of the callback and the host pointer, not the plugin, because it
  // runs on the receiver thread.
  auto callback = callback_;
  auto acquired = InstanceLock::acquire(SingleInstanceNames::in(folder_, identifier_), cwd, host.arguments(),
                                        [host_ptr, callback](HandOver message) {
                                          if (!callback) return;
                                          host_ptr->post_to_ui([callback, message = std::move(message)] {
                                            callback(message.args, message.cwd);
                                          });
                                        });
  // Without a usable lock file the launcher still runs, as an instance nobody can reach.
  if (!acquired) return {};
  lock_ = std::move(*acquired);
  // A second start ends here, before any window exists.
  if (lock_->role() == InstanceLock::Role::HandedOver) host.exit(0);
  auto lock = lock_;
  host.on_exit([lock] { lock->release(); });
  // A restart whose new process failed takes the lock and socket back through take_back.
  host.on_restart_failed([lock] { lock->take_back(); });
  return {};
}

}  // namespace tarnel::shell::plugins
