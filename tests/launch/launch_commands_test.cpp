// The four launch commands through the test driver, with real child processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "launch/driver_session.hpp"
#include "support/fixture.hpp"

namespace tarnel::launch {
namespace {

using testing::DriverSession;

// home supplies HOME and XDG_DATA_HOME for the driver; game is the folder each game runs in.
class LaunchCommands : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const {
    return {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}};
  }
  // A game that is a shell running `script`.
  Json shell_game(const std::string& script) const {
    // The program is /bin/sh and the main class "-c", which is followed by the game arguments, so
    // the game runs as `sh -c script`.
    return Json{{"javaPath", "/bin/sh"}, {"mainClass", "-c"}, {"gameArgs", {script}}, {"gameDir", game.path().string()}};
  }
  Json spawn(DriverSession& driver, const Json& spec) {
    auto answer = driver.call("launch_spawn", {{"spec", spec}});
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    return answer["value"];
  }
  static Json value_of(const Json& answer) {
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    // Gives null when the answer has no "value", as with launch_kill.
    return answer.value("value", Json());
  }
  // Each game's output is also written to this file inside its game folder.
  std::string game_log() const { return test::read_file(game / "logs/tarnel-launcher.log"); }

  test::ScratchFolder home;
  test::ScratchFolder game;
};

// The handle holds exactly id and pid. Three failed spawns below use up no id, so the next success
// gets 1.
TEST_F(LaunchCommands, IdsCountSuccessfulStartsOnly) {
  DriverSession driver(env());
  auto first = spawn(driver, shell_game("exit 0"));
  EXPECT_EQ(first["id"], 0);
  EXPECT_GT(first["pid"].get<std::uint32_t>(), 0u);
  EXPECT_EQ(first.size(), 2u);
  // One game at a time in a folder: the next starts once this one has ended.
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", 0}})), 0);

  // A bare name that cannot be found gives "program not found"; a path gives the OS error text.
  auto failed = driver.call("launch_spawn", {{"spec", {{"javaPath", "no-such-java-program"}, {"mainClass", "M"},
                                                       {"gameDir", game.path().string()}}}});
  EXPECT_FALSE(failed["ok"].get<bool>());
  EXPECT_EQ(failed["error"], "spawn no-such-java-program: program not found");

  auto missing = driver.call("launch_spawn", {{"spec", {{"javaPath", "/no/such/java"}, {"mainClass", "M"},
                                                        {"gameDir", game.path().string()}}}});
  EXPECT_EQ(missing["error"], "spawn /no/such/java: No such file or directory (os error 2)");

  // A game folder that cannot be used is named, not blamed on the program.
  test::write_file(game / "a-file", "");
  for (const auto& [dir, cause] : {std::pair{game / "absent", "No such file or directory (os error 2)"},
                                   std::pair{game / "a-file", "Not a directory (os error 20)"}}) {
    auto bad_dir = driver.call("launch_spawn", {{"spec", {{"javaPath", "/bin/sh"}, {"mainClass", "M"},
                                                          {"gameDir", dir.string()}}}});
    // A bad game folder is reported inside the spawn error, followed by the OS cause.
    EXPECT_EQ(bad_dir["error"], "spawn /bin/sh: game directory " + dir.string() + ": " + cause);
  }

  EXPECT_EQ(spawn(driver, shell_game("exit 0"))["id"], 1);
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", 1}})), 0);
}

TEST_F(LaunchCommands, BadArgumentsAreTheBridgesArgumentErrors) {
  DriverSession driver(env());
  // Argument errors read "invalid args `key` for command `cmd`: cause".
  auto no_spec = driver.call("launch_spawn", Json::object());
  EXPECT_EQ(no_spec["error"],
            "invalid args `spec` for command `launch_spawn`: command launch_spawn missing required key spec");
  // Sent as raw text so the duplicate key reaches the driver as written. Id 100 stays clear of the
  // counter's small ids.
  driver.send_raw(R"({"cmd":"launch_spawn","id":100,"args":{"spec":{"javaPath":"a","javaPath":"b","mainClass":"M","gameDir":"/"}}})");
  EXPECT_EQ(driver.answer(100)["error"], "invalid args `spec` for command `launch_spawn`: duplicate field `javaPath`");
  auto lacking = driver.call("launch_spawn", {{"spec", {{"javaPath", "/bin/sh"}, {"gameDir", "/"}}}});
  EXPECT_EQ(lacking["error"], "invalid args `spec` for command `launch_spawn`: missing field `mainClass`");
  auto bad_id = driver.call("launch_wait", {{"id", -1}});
  EXPECT_EQ(bad_id["error"], "invalid args `id` for command `launch_wait`: invalid value: integer `-1`, expected u64");
  auto text_id = driver.call("launch_kill", {{"id", "0"}});
  EXPECT_EQ(text_id["error"], "invalid args `id` for command `launch_kill`: invalid type: string \"0\", expected u64");
}

TEST_F(LaunchCommands, BufferKeepsTheLastThousandLinesAndTheFileAll) {
  DriverSession driver(env());
  test::write_file(game / "logs/tarnel-launcher.log", "old content that must go\n");
  // 1500 lines: the tail keeps the last 1000, while the log file is replaced (the old content
  // goes) and holds all 1500.
  auto handle = spawn(driver, shell_game("i=1; while [ $i -le 1500 ]; do echo \"line $i\"; i=$((i+1)); done"));
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", handle["id"]}})), 0);
  // Waits for all 1500 log events so the tail is read only after every line has been reported.
  ASSERT_TRUE(driver.wait_events([](const Json& e) { return e["event"] == "launch-log"; }, 1500));

  auto tail = value_of(driver.call("launch_log_tail", {{"id", handle["id"]}}));
  ASSERT_EQ(tail.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(tail[i], "line " + std::to_string(501 + i));

  std::ostringstream expected;
  for (int i = 1; i <= 1500; ++i) expected << "line " << i << "\n";
  EXPECT_EQ(game_log(), expected.str());
  // The buffer of an ended game is still answered.
  EXPECT_EQ(value_of(driver.call("launch_log_tail", {{"id", handle["id"]}})).size(), 1000u);
}

TEST_F(LaunchCommands, LineEndsBothStreamsAndInvalidBytes) {
  DriverSession driver(env());
  // LF ends a line and one CR before it is dropped, so "crcrlf\r\r\n" keeps one CR. A blank line
  // stays. Byte \377 becomes U+FFFD. A last line with no LF is still reported, with its CR. That
  // makes 6 stdout and 2 stderr lines, hence the 8 events.
  auto handle = spawn(driver, shell_game(R"(printf 'crlf\r\ncrcrlf\r\r\n\nbad\377byte\nafter bad\n' ; )"
                                         R"(printf 'err one\nerr two\r' >&2; printf 'last\r')"));
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", handle["id"]}})), 0);
  auto is_log = [](const Json& e) { return e["event"] == "launch-log"; };
  ASSERT_TRUE(driver.wait_events(is_log, 8));

  std::vector<std::string> out;
  std::vector<std::string> err;
  for (const auto& e : driver.events()) {
    if (!is_log(e)) continue;
    const auto& p = e["payload"];
    EXPECT_EQ(p["id"], handle["id"]);
    (p["stream"] == "stdout" ? out : err).push_back(p["line"].get<std::string>());
    EXPECT_TRUE(p["stream"] == "stdout" || p["stream"] == "stderr");
  }
  // The literal is split because "byte" starts with the hex digit b, which would otherwise extend
  // the \xBD escape.
  EXPECT_EQ(out, (std::vector<std::string>{"crlf", "crcrlf\r", "", "bad\xEF\xBF\xBD" "byte", "after bad", "last\r"}));
  EXPECT_EQ(err, (std::vector<std::string>{"err one", "err two\r"}));

  // One buffer holds both streams, each in its own order.
  auto tail = value_of(driver.call("launch_log_tail", {{"id", handle["id"]}}));
  // The tail holds all 8 lines; taking out the two stderr lines must leave stdout in its own
  // order.
  ASSERT_EQ(tail.size(), 8u);
  std::vector<std::string> tail_out;
  for (const auto& line : tail) {
    if (line != "err one" && line != "err two\r") tail_out.push_back(line.get<std::string>());
  }
  EXPECT_EQ(tail_out, out);
  // The file holds the same lines, each with one LF; the streams interleave only line-wise.
  std::vector<std::string> file_out;
  std::vector<std::string> file_err;
  std::istringstream log(game_log());
  for (std::string line; std::getline(log, line);) {
    (line == "err one" || line == "err two\r" ? file_err : file_out).push_back(line);
  }
  EXPECT_EQ(file_out, out);
  EXPECT_EQ(file_err, err);
}

TEST_F(LaunchCommands, WithoutListsTheMainClassIsTheOnlyArgument) {
  // "$#:$1" prints the argument count and the first argument. With no lists, the output
  // "1:net.Main" shows the main class is passed alone.
  test::write_script(game / "fake-java", "echo \"$#:$1\"\n");
  DriverSession driver(env());
  auto handle = spawn(driver, {{"javaPath", (game / "fake-java").string()}, {"mainClass", "net.Main"},
                               {"gameDir", game.path().string()}});
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", handle["id"]}})), 0);
  ASSERT_TRUE(driver.wait_events([](const Json& e) { return e["event"] == "launch-log"; }, 1));
  EXPECT_EQ(value_of(driver.call("launch_log_tail", {{"id", handle["id"]}})), Json::array({"1:net.Main"}));
}

TEST_F(LaunchCommands, ArgumentsReachTheProgramInOrderInTheGameFolder) {
  // Expected order: the working directory from pwd, then jvmArgs, mainClass and gameArgs. An empty
  // argument, spaces, ';' and '"' all arrive unchanged. That makes seven lines in all.
  test::write_script(game / "fake-java", "pwd; for a in \"$@\"; do echo \"[$a]\"; done\n");
  DriverSession driver(env());
  auto handle = spawn(driver, {{"javaPath", (game / "fake-java").string()}, {"mainClass", "Main"},
                               {"jvmArgs", {"-cp", "a b;c"}}, {"gameArgs", {"", "--token", "x\"y"}},
                               {"gameDir", game.path().string()}});
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", handle["id"]}})), 0);
  ASSERT_TRUE(driver.wait_events([](const Json& e) { return e["event"] == "launch-log"; }, 7));
  EXPECT_EQ(value_of(driver.call("launch_log_tail", {{"id", handle["id"]}})),
            Json::array({std::filesystem::canonical(game.path()).string(), "[-cp]", "[a b;c]", "[Main]", "[]",
                         "[--token]", "[x\"y]"}));
}

TEST_F(LaunchCommands, KillWaitAndUnknownIds) {
  DriverSession driver(env());
  // Unknown ids: wait gives -1, kill gives null and the tail is empty.
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", 42}})), -1);
  EXPECT_EQ(value_of(driver.call("launch_kill", {{"id", 42}})), Json());
  EXPECT_EQ(value_of(driver.call("launch_log_tail", {{"id", 42}})), Json::array());

  // exec makes sleep take the shell's place. Waiting for "started" ensures the game is running
  // before the kill.
  auto sleeper = spawn(driver, shell_game("echo started; exec sleep 600"));
  ASSERT_TRUE(driver.wait_events([](const Json& e) { return e["event"] == "launch-log"; }, 1));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(value_of(driver.call("launch_kill", {{"id", sleeper["id"]}})), Json());
  // A game ended by launch_kill reports 1, not 128 plus the signal number.
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", sleeper["id"]}})), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
  // Reaped: the id is gone for wait and kill, its lines stay.
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", sleeper["id"]}})), -1);
  EXPECT_EQ(value_of(driver.call("launch_kill", {{"id", sleeper["id"]}})), Json());
  EXPECT_EQ(value_of(driver.call("launch_log_tail", {{"id", sleeper["id"]}})), Json::array({"started"}));

  // Ended on its own but not yet waited for: the kill succeeds and the own code stays.
  auto quick = spawn(driver, shell_game("exit 7"));
  // Polls until the game is a zombie (state Z in /proc/<pid>/stat) or gone, for up to 60 s. The
  // kill then lands after the game ended on its own but before it is reaped, and wait still gives
  // its own code, 7.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until && ::kill(quick["pid"].get<int>(), 0) == 0;) {
    std::ifstream stat("/proc/" + std::to_string(quick["pid"].get<int>()) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    if (state == "Z") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(value_of(driver.call("launch_kill", {{"id", quick["id"]}})), Json());
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", quick["id"]}})), 7);

  // Another signal than our kill: 128 + its number.
  auto terminated = spawn(driver, shell_game("kill -TERM $$"));
  // The shell signals itself: 128 + SIGTERM, which is 143 on Linux.
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", terminated["id"]}})), 128 + SIGTERM);
}

TEST_F(LaunchCommands, TwoWaitsForOneGameAnswerTheCodeOnce) {
  DriverSession driver(env());
  auto game_handle = spawn(driver, shell_game("sleep 0.3; exit 5"));
  int a = driver.send("launch_wait", {{"id", game_handle["id"]}});
  int b = driver.send("launch_wait", {{"id", game_handle["id"]}});
  // Whichever wait is served first gets 5; the other finds the id reaped and gets -1. A multiset
  // is used because the order is not fixed.
  std::multiset<int> codes{value_of(driver.answer(a)).get<int>(), value_of(driver.answer(b)).get<int>()};
  EXPECT_EQ(codes, (std::multiset<int>{-1, 5}));
}

TEST_F(LaunchCommands, GameStartsWhenItsLogFolderCannotBeMade) {
  // A file named logs stops the log folder from being made. The game still starts and its lines
  // still reach the buffer.
  test::write_file(game / "logs", "a file where the folder would go");
  DriverSession driver(env());
  auto handle = spawn(driver, shell_game("echo still captured"));
  EXPECT_EQ(value_of(driver.call("launch_wait", {{"id", handle["id"]}})), 0);
  ASSERT_TRUE(driver.wait_events([](const Json& e) { return e["event"] == "launch-log"; }, 1));
  EXPECT_EQ(value_of(driver.call("launch_log_tail", {{"id", handle["id"]}})), Json::array({"still captured"}));
}

TEST_F(LaunchCommands, GameOutlivesTheLauncher) {
  int pid = 0;
  {
    DriverSession driver(env());
    auto handle = spawn(driver, shell_game("exec sleep 600"));
    pid = handle["pid"].get<int>();
    // finish returning 0 means the driver ended on its own, so the destructor at the end of this
    // scope does not kill it.
    EXPECT_EQ(driver.finish(), 0);
  }
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), 0) << "the game ended with the launcher";
  // getsid(0) is the test's own session; the game must be in a different one. The kill after it
  // removes the sleeper.
  EXPECT_NE(::getsid(pid), ::getsid(0)) << "the game shares the launcher's session";
  ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace tarnel::launch
