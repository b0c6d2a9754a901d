#include "launch/commands.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "config/instance_lock.hpp"
#include "config/instance_paths.hpp"
#include "core/text.hpp"
#include "launch/launch_spec.hpp"
#include "platform/paths.hpp"

namespace tarnel::launch {
namespace {

constexpr const char* kPoisoned = "launch state poisoned";
constexpr auto kWaitPause = std::chrono::milliseconds(250);

// A detached reader per stream; when no thread can be made the stream is closed (with the
// reader that would have owned it), so the game sees a broken pipe on that stream instead of
// filling it up.
void start_reader(platform::InputStream stream, CaptureTarget target) {
  if (!stream.is_open()) return;
  try {
    std::thread([stream = std::move(stream), target = std::move(target)]() mutable {
      pump_game_output(std::move(stream), target);
    }).detach();
  } catch (const std::system_error&) {
  }
}

// The game folder's lock, taken for the game. A folder that is not there or is no folder is
// named ("game directory <dir>: <cause>"), before the spawn could blame the program for it.
Result<config::InstanceLock> lock_game_dir(const std::string& java_path, const std::filesystem::path& game_dir) {
  const std::string shown = echoed(platform::path_to_display_text(game_dir));
  auto unusable = [&](const std::string& cause) {
    return std::unexpected("spawn " + echoed(java_path) + ": game directory " + shown + ": " + cause);
  };
  std::error_code error;
  auto status = std::filesystem::status(game_dir, error);
  if (error) return unusable(config::error_text(error));
  if (!std::filesystem::is_directory(status))
    return unusable(config::error_text(std::make_error_code(std::errc::not_a_directory)));
  auto lock = config::InstanceLock::open(game_dir);
  if (!lock) return unusable(lock.error());
  auto taken = lock->try_take_for_game();
  if (!taken) return unusable(taken.error());
  if (*taken) return std::move(*lock);
  auto holder = lock->holder();
  if (!holder) return unusable(holder.error());
  return std::unexpected(config::launch_refusal(game_dir, *holder));
}

CommandResult launch_spawn(LaunchState& state, const Args& args) {
  TARNEL_TRY(spec, args.read<LaunchSpecDto>("spec", read_launch_spec));
  // Handed to the game, which holds it for its life; our copy goes at the end of this call, so
  // the folder is free again when the game ends, whether this launcher still runs or not.
  TARNEL_TRY(lock, lock_game_dir(spec.java_path, spec.game_dir));

  platform::SpawnRequest request;
  request.program = spec.java_path;
  request.args = spec.jvm_args;
  request.args.push_back(spec.main_class);
  request.args.insert(request.args.end(), spec.game_args.begin(), spec.game_args.end());
  request.working_dir = spec.game_dir;
  request.lock = &lock.file();
  auto child = platform::spawn_process(request);
  if (!child) return std::unexpected("spawn " + echoed(spec.java_path) + ": " + child.error());

  const auto pid = static_cast<std::uint32_t>((*child)->pid());
  const auto id = state.take_id();
  auto buffer = std::make_shared<LogBuffer>();
  {
    auto buffers = state.buffers.lock();
    if (!buffers) return std::unexpected(kPoisoned);  // the game runs on; its pipes close here
    (*buffers)->emplace(id, buffer);
  }
  auto file = open_game_log(spec.game_dir);
  start_reader((*child)->take_stdout(), {id, "stdout", buffer, file, state.events()});
  start_reader((*child)->take_stderr(), {id, "stderr", buffer, file, state.events()});
  {
    auto processes = state.processes.lock();
    if (!processes) return std::unexpected(kPoisoned);
    (*processes)->emplace(id, std::move(*child));
  }
  return Json{{"id", id}, {"pid", pid}};
}

CommandResult launch_wait(LaunchState& state, const Args& args) {
  TARNEL_TRY(id, args.u64("id"));
  while (true) {
    {
      auto processes = state.processes.lock();
      if (!processes) return std::unexpected(kPoisoned);
      auto it = (*processes)->find(id);
      if (it == (*processes)->end()) return Json(-1);
      auto code = it->second->try_wait();
      if (!code) {
        (*processes)->erase(it);
        return std::unexpected("wait: " + code.error());
      }
      if (*code) {
        (*processes)->erase(it);
        return Json(static_cast<std::int32_t>(**code));
      }
    }
    // The async runtime grows for blocking tasks, so the pause runs right here.
    std::this_thread::sleep_for(kWaitPause);
  }
}

CommandResult launch_kill(LaunchState& state, const Args& args) {
  TARNEL_TRY(id, args.u64("id"));
  auto processes = state.processes.lock();
  if (!processes) return std::unexpected(kPoisoned);
  auto it = (*processes)->find(id);
  if (it == (*processes)->end()) return Json();
  if (auto killed = it->second->kill(); !killed) return std::unexpected("kill: " + killed.error());
  return Json();
}

// Answers while the game's buffer is still locked: the page gets the events of the lines the
// tail holds before the answer, and those of every later line after it, so it can join the two
// without guessing.
void launch_log_tail(LaunchState& state, const Args& args, const Respond& respond) {
  auto id = args.u64("id");
  if (!id) return respond(std::unexpected(id.error()));
  std::shared_ptr<LogBuffer> buffer;
  {
    auto buffers = state.buffers.lock();
    if (!buffers) return respond(std::unexpected(kPoisoned));
    auto it = (*buffers)->find(*id);
    if (it == (*buffers)->end()) return respond(Json::array());
    buffer = it->second;
  }
  buffer->with_snapshot([&](std::vector<std::string> lines) {
    Json tail = Json::array();
    for (auto& line : lines) tail.push_back(std::move(line));
    respond(std::move(tail));
  });
}

}  // namespace

void register_launch_commands(CommandTable& table, LaunchState& state, EventSink& events) {
  state.attach_events(events);
  table.add("launch_spawn", CommandMode::Sync, [&state](const Args& args) { return launch_spawn(state, args); });
  table.add("launch_wait", CommandMode::Async, [&state](const Args& args) { return launch_wait(state, args); });
  table.add("launch_kill", CommandMode::Sync, [&state](const Args& args) { return launch_kill(state, args); });
  table.add_answering("launch_log_tail", CommandMode::Sync,
                      [&state](const Args& args, const Respond& respond) { launch_log_tail(state, args, respond); });
}

}  // namespace tarnel::launch
