/*
 * Tests the single-instance hand-over: the first start takes a lock file and listens on a Unix
 * socket, and a later start sends its working directory and arguments there as one tagged message,
 * then waits for a one-byte acknowledgement. The message codec is tested on its own.
 * InstanceLockTest drives InstanceLock directly and keeps what the first instance receives behind
 * a mutex, because the test reads that list while the receiver may still be writing it. The plugin
 * tests add the fake host: the second start exits with 0, the first gets the arguments only when
 * its UI loop runs, and exit hooks free the lock and socket for a restart.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "plugins_support.hpp"
#include "shell/plugins/process.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/single_instance.hpp"

using namespace tarnel;
using namespace tarnel::shell::plugins;
using plugins_test::FakeHost;

namespace {

const std::string kId = "io.example.TestApp";
const std::string kLink = "tarnel://play/abc?host=https%3A%2F%2Fmc.example.org";

// Prefixes text with the fixed four-byte header of a hand-over message, for building raw messages
// and checking the encoder's output.
std::string tagged(std::string_view text) { return std::string("\x06\x06\x00\x00", 4) + std::string(text); }

// A raw client: sends bytes, then answers whether the one-byte acknowledgement came.
bool send_raw(const std::filesystem::path& socket_path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return false;
  }
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  char ack = 0;
  // Waits up to 5000 ms for a single byte equal to 1; a timeout, a closed connection or any other
  // byte counts as no acknowledgement.
  bool acked = ::poll(&p, 1, 5000) == 1 && ::read(fd, &ack, 1) == 1 && ack == 1;
  ::close(fd);
  return acked;
}

TEST(HandOverMessageTest, EncodesTagTextAndNul) {
  // cwd and each argument are joined by bars, and one NUL ends the message.
  EXPECT_EQ(encode_hand_over("/home/u", {"/usr/bin/app", kLink}), tagged("/home/u|/usr/bin/app|" + kLink + '\0'));
  // A working directory that is not UTF-8 is sent empty; arguments keep their place.
  EXPECT_EQ(encode_hand_over("/tmp/\xff", {"/usr/bin/app"}), tagged(std::string("|/usr/bin/app") + '\0'));
}

TEST(HandOverMessageTest, DecodesCutsAtNulRepairsUtf8AndSplitsAtEveryBar) {
  struct Case {
    std::string text;
    std::string cwd;
    std::vector<std::string> args;
  } cases[] = {
      {"/home/u|/usr/bin/app|" + kLink + '\0', "/home/u", {"/usr/bin/app", kLink}},
      {std::string("/w|/app\0|ignored", 16), "/w", {"/app"}},
      {"/w|/app|a|b", "/w", {"/app", "a", "b"}},  // an argument with "|" arrives split
      {"/w|/app|caf\xc3\xa9|bad\xff", "/w", {"/app", "caf\xc3\xa9", "bad\xef\xbf\xbd"}},
      {"/w|/app|\xe2\x82|x", "/w", {"/app", "\xef\xbf\xbd", "x"}},  // a cut sequence is one U+FFFD
      {"", "", {}},
  };
  // Taken together, the cases show that text after a NUL is dropped, a bar inside an argument
  // splits it, invalid bytes become U+FFFD, a truncated sequence becomes a single U+FFFD, and an
  // empty body gives an empty cwd and no args.
  for (const auto& c : cases) {
    auto decoded = decode_hand_over(tagged(c.text));
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(decoded->cwd, c.cwd) << c.text;
    EXPECT_EQ(decoded->args, c.args) << c.text;
  }
  // A different first header byte, or input shorter than the header, fails decoding as a whole.
  EXPECT_FALSE(decode_hand_over(std::string("\x07\x06\x00\x00/w|/app", 10)));
  EXPECT_FALSE(decode_hand_over("ab"));
}

class InstanceLockTest : public ::testing::Test {
 protected:
  // Each test's folder is narrowed to owner-only access before any lock is taken in it.
  void SetUp() override { ::chmod(dir_.path().c_str(), 0700); }
  SingleInstanceNames names() { return SingleInstanceNames::in(dir_.path(), kId); }

  // Acquires as the first instance, with a callback that appends every hand-over; a failed acquire
  // reports its error through EXPECT.
  std::unique_ptr<InstanceLock> first() {
    auto lock = InstanceLock::acquire(names(), "/w", {"/app"}, [this](HandOver h) {
      std::lock_guard g(mutex_);
      received_.push_back(std::move(h));
    });
    EXPECT_TRUE(lock) << lock.error();
    return std::move(*lock);
  }
  std::vector<HandOver> received() {
    std::lock_guard g(mutex_);
    return received_;
  }

  tarnel::test::ScratchFolder dir_;
  std::mutex mutex_;
  std::vector<HandOver> received_;
};

TEST_F(InstanceLockTest, SecondStartHandsItsCommandLineToTheFirst) {
  auto running = first();
  ASSERT_EQ(running->role(), InstanceLock::Role::First);
  // Both file names are the id with a fixed suffix, inside the given folder.
  EXPECT_EQ(names().lock.filename(), kId + "-sim.lock");
  EXPECT_EQ(names().socket.filename(), kId + "-siw.sock");
  struct stat st{};
  ASSERT_EQ(::stat(names().socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // With the lock held, a second acquire sends its cwd and arguments and comes back as HandedOver;
  // it needs no callback because it never listens.
  auto second = InstanceLock::acquire(names(), "/elsewhere", {"/app", kLink}, nullptr);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)->role(), InstanceLock::Role::HandedOver);
  // The acknowledgement comes after the message was handed on, so it is already there.
  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].cwd, "/elsewhere");
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"/app", kLink}));
}

// The lock is held here but no socket exists, so the start goes on as NoEndpoint and creates no
// socket.
TEST_F(InstanceLockTest, HeldLockWithoutSocketStartsAnInstanceWithoutEndpoint) {
  int fd = ::open(names().lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  auto lonely = InstanceLock::acquire(names(), "/w", {"/app"}, nullptr);
  ASSERT_TRUE(lonely);
  EXPECT_EQ((*lonely)->role(), InstanceLock::Role::NoEndpoint);
  EXPECT_FALSE(std::filesystem::exists(names().socket));
  ::close(fd);
}

TEST_F(InstanceLockTest, StaleSocketIsReplacedAndReleaseLetsTheNextStartBeFirst) {
  // A plain file at the socket path plays a leftover; acquire replaces it and listens as First.
  tarnel::test::write_file(names().socket, "left by a crashed instance");
  auto running = first();
  ASSERT_EQ(running->role(), InstanceLock::Role::First);
  // release removes the socket and frees the lock, so the next acquire is First again.
  running->release();
  EXPECT_FALSE(std::filesystem::exists(names().socket));
  auto next = first();
  EXPECT_EQ(next->role(), InstanceLock::Role::First);
}

TEST_F(InstanceLockTest, OtherTagsAreAcknowledgedAndIgnoredOversizedMessagesDropped) {
  auto running = first();
  // An unknown tag is still acknowledged but handed to no one; a message of kHandOverLimit + 16
  // bytes of text gets no acknowledgement.
  EXPECT_TRUE(send_raw(names().socket, std::string("\x07\x06\x00\x00/w|/app", 10) + '\0'));
  EXPECT_FALSE(send_raw(names().socket, tagged(std::string(kHandOverLimit + 16, 'a'))));
  EXPECT_TRUE(received().empty());
  // The receiver still serves after both.
  EXPECT_TRUE(send_raw(names().socket, tagged(std::string("/w|/app") + '\0')));
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(InstanceLockTest, PeersOfAnotherUserAreRefused) {
  // Switching to another user id needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto running = first();
  // Open the doors wide, so that only the peer check stands in the way.
  ::chmod(dir_.path().c_str(), 0777);
  ::chmod(names().socket.c_str(), 0777);
  // The child switches to another uid and gid and reports through its exit code: 0 means not
  // acknowledged, 1 means acknowledged, and 2 means the switch failed.
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(send_raw(names().socket, tagged(std::string("/w|/app|") + kLink + '\0')) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's message was acknowledged";
  EXPECT_TRUE(received().empty());
}

TEST(SingleInstancePluginTest, SecondStartExitsZeroAndTheFirstGetsTheArgumentsOnTheUiThread) {
  tarnel::test::ScratchFolder dir;
  std::vector<std::vector<std::string>> calls;
  FakeHost first_host({"/usr/bin/app"});
  // The callback ignores its second parameter and records only the argument list.
  SingleInstancePlugin first(dir.path(), kId, [&](const auto& args, const auto&) { calls.push_back(args); });
  ASSERT_TRUE(first.setup(first_host));
  EXPECT_EQ(first.role(), InstanceLock::Role::First);

  FakeHost second_host({"/usr/bin/app", kLink});
  SingleInstancePlugin second(dir.path(), kId, nullptr);
  // The second setup hands over and then exits with 0; the fake host's exit throws, which is how
  // the test sees it.
  try {
    (void)second.setup(second_host);
    FAIL() << "the second start did not end";
  } catch (const plugins_test::ExitCalled& e) {
    EXPECT_EQ(e.code, 0);
  }
  // Delivery to the first instance waits for its UI loop, and run_ui drains that loop.
  EXPECT_TRUE(calls.empty()) << "the callback ran off the UI thread";
  first_host.run_ui();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"/usr/bin/app", kLink}));

  // The exit hook gives lock and socket up, as a restart needs.
  ASSERT_EQ(first_host.exit_hooks.size(), 1u);
  // Running the one registered exit hook frees lock and socket, so a third instance becomes First.
  first_host.exit_hooks[0]();
  FakeHost third_host;
  SingleInstancePlugin third(dir.path(), kId, nullptr);
  ASSERT_TRUE(third.setup(third_host));
  EXPECT_EQ(third.role(), InstanceLock::Role::First);
}

// A restart whose new process does not start keeps this instance reachable: lock and socket are
// taken back and the page gets the error. A restart that starts still frees both.
TEST(SingleInstancePluginTest, ARestartThatCannotStartKeepsTheLockAndTheSocket) {
  tarnel::test::ScratchFolder dir;
  std::vector<std::vector<std::string>> calls;
  FakeHost host({"/usr/bin/app"});
  SingleInstancePlugin instance(dir.path(), kId, [&](const auto& args, const auto&) { calls.push_back(args); });
  ASSERT_TRUE(instance.setup(host));
  ProcessPlugin process;
  ASSERT_TRUE(process.setup(host));
  CommandTable table;
  process.commands(table);
  // The process plugin runs on the same host, so restart reaches the exit hook the single-instance
  // plugin registered.
  auto restart = [&] { return table.find("restart")->run(Args("restart", CallPayload{})); };

  const std::string failure = "restart: Failed to execute child process \"/usr/bin/app\" (No such file or directory)";
  // With restart_start set to an error, the new process cannot start; the error comes back
  // unchanged and the instance stays First.
  host.restart_start = std::unexpected(failure);
  auto answer = restart();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), failure);
  EXPECT_EQ(instance.role(), InstanceLock::Role::First);
  FakeHost second_host({"/usr/bin/app", kLink});
  SingleInstancePlugin second(dir.path(), kId, nullptr);
  // A later start still hands over and exits, so the socket was taken back after the failed
  // restart.
  try {
    (void)second.setup(second_host);
    FAIL() << "a later start did not hand over to the instance that stayed";
  } catch (const plugins_test::ExitCalled& e) {
    EXPECT_EQ(e.code, 0);
  }
  host.run_ui();
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"/usr/bin/app", kLink}}));

  // Clearing the error lets restart succeed, and then lock and socket are free for a third start.
  host.restart_start = {};
  ASSERT_TRUE(restart());
  FakeHost third_host;
  SingleInstancePlugin third(dir.path(), kId, nullptr);
  ASSERT_TRUE(third.setup(third_host));
  EXPECT_EQ(third.role(), InstanceLock::Role::First);
}

TEST(SingleInstancePluginTest, WithoutARuntimeFolderNothingIsCreatedInTheWorkingDirectory) {
  tarnel::test::ScratchFolder dir;
  // The working directory is moved into the scratch folder, so any file the plugin created there
  // would show; with no runtime folder, setup still succeeds as NoEndpoint and registers no exit
  // hook.
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  FakeHost host({"/usr/bin/app"});
  SingleInstancePlugin plugin({}, kId, nullptr);
  EXPECT_TRUE(plugin.setup(host));
  std::filesystem::current_path(previous);
  EXPECT_EQ(plugin.role(), InstanceLock::Role::NoEndpoint);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_TRUE(host.exit_hooks.empty());
}

TEST(DeepLinkTest, OnlyALoneUrlOfTheSchemeIsALink) {
  std::vector<std::string> schemes = {"tarnel"};
  EXPECT_EQ(lone_link_argument({"/app", kLink}, schemes), kLink);
  // The scheme matches without regard to case, and the link comes back with a lower-case scheme;
  // extra arguments, another scheme or a non-URL give no link.
  EXPECT_EQ(lone_link_argument({"/app", "TARNEL:abc"}, schemes), "tarnel:abc");
  EXPECT_FALSE(lone_link_argument({"/app"}, schemes));
  EXPECT_FALSE(lone_link_argument({"/app", kLink, "extra"}, schemes));
  EXPECT_FALSE(lone_link_argument({"/app", "https://mc.example.org/play"}, schemes));
  EXPECT_FALSE(lone_link_argument({"/app", "not a url"}, schemes));
}

TEST(DeepLinkTest, FirstStartLinkIsCurrentWithoutAnEvent) {
  // A link on the first start's command line is current from setup on and emits no event; without
  // one, get_current answers null.
  FakeHost host({"/usr/bin/app", kLink});
  DeepLinkPlugin links({"tarnel"});
  ASSERT_TRUE(links.setup(host));
  CommandTable table;
  links.commands(table);
  auto answer = table.find("get_current")->run(Args("get_current", {}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Json::array({kLink}));
  EXPECT_TRUE(host.emitted.empty());

  FakeHost plain_host({"/usr/bin/app"});
  DeepLinkPlugin none({"tarnel"});
  ASSERT_TRUE(none.setup(plain_host));
  CommandTable none_table;
  none.commands(none_table);
  EXPECT_EQ(*none_table.find("get_current")->run(Args("get_current", {})), Json(nullptr));
}

TEST(DeepLinkTest, HandOverEmitsOnceForALoneLinkAndAlwaysRaisesTheWindow) {
  FakeHost host;
  DeepLinkPlugin links({"tarnel"});
  ASSERT_TRUE(links.setup(host));
  // Every hand-over raises the main window in this order, whether or not it carries a link.
  const std::vector<std::string> raised = {"show", "unminimize", "focus"};

  accept_second_instance(host, links, "main", {"/app", kLink});
  auto events = host.events_named(std::string(kNewUrlEvent));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, Json::array({kLink}));
  EXPECT_EQ(*links.current(), std::vector<std::string>{kLink});
  EXPECT_EQ(host.main.calls, raised);

  // None of these is a lone link of the scheme, so no event is added and the current link stays
  // the earlier one.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"/app"}, {"/app", kLink, "second"}, {"/app", "https://mc.example.org/"}}) {
    host.main.calls.clear();
    accept_second_instance(host, links, "main", args);
    EXPECT_EQ(host.main.calls, raised);
  }
  EXPECT_EQ(host.events_named(std::string(kNewUrlEvent)).size(), 1u);
  EXPECT_EQ(*links.current(), std::vector<std::string>{kLink});
}

}  // namespace
