/*
 * Registers the instance commands on a command table. Each handler reads "loadoutId" and any other
 * arguments from its Args, where TARNEL_TRY returns the first argument error as the command's
 * reply. It then calls one instance operation over the data directory. Operations that return no
 * value reply with JSON null, or with their error, through null_or_error. Only instance_fetch runs
 * asynchronously, on the download lane; the rest run synchronously.
 */
#include "instance/commands.hpp"

#include "core/runtime.hpp"
#include "instance/fetch.hpp"
#include "instance/game_options.hpp"
#include "instance/instance_files.hpp"
#include "config/instance_paths.hpp"
#include "platform/paths.hpp"

namespace tarnel::instance {
namespace {

// Maps a value-less result to a command reply: JSON null on success, otherwise the same error
// text.
CommandResult null_or_error(const Result<void>& result) {
  if (!result) return std::unexpected(result.error());
  return Json(nullptr);
}

}  // namespace

void register_instance_commands(CommandTable& table, http::Client& http, config::DataDir data) {
  // The lambda captures data by value, so each handler keeps its own copy of the data directory.
  table.add("instance_dir", CommandMode::Sync, [data](const Args& args) -> CommandResult {
    TARNEL_TRY(id, args.string("loadoutId"));
    TARNEL_TRY(dir, config::ensure_instance_dir(data, id));
    // The directory is created when absent and returned as display text rather than as a raw path.
    return Json(platform::path_to_display_text(dir));
  });
  // http is captured by reference, so the client must outlive the table and any fetch still queued
  // or running on the download lane.
  table.add("instance_fetch", CommandMode::Async, [&http, data](const Args& args) -> CommandResult {
    TARNEL_TRY(id, args.string("loadoutId"));
    // The artifact may come in object form or array form; an error from read_artifact becomes the
    // command's error.
    TARNEL_TRY(artifact, args.read<ArtifactDto>("artifact", read_artifact));
    return null_or_error(fetch_artifact(http, data, id, artifact));
  }, &download_lane());
  table.add("instance_list", CommandMode::Sync, [data](const Args& args) -> CommandResult {
    TARNEL_TRY(id, args.string("loadoutId"));
    return instance_list(data, id);
  });
  table.add("instance_holder", CommandMode::Sync, [data](const Args& args) -> CommandResult {
    TARNEL_TRY(id, args.string("loadoutId"));
    return instance_holder(data, id);
  });
  table.add("instance_remove", CommandMode::Sync, [data](const Args& args) -> CommandResult {
    TARNEL_TRY(id, args.string("loadoutId"));
    TARNEL_TRY(path, args.string("path"));
    return null_or_error(instance_remove(data, id, path));
  });
  table.add("instance_delete", CommandMode::Sync, [data](const Args& args) -> CommandResult {
    TARNEL_TRY(id, args.string("loadoutId"));
    return null_or_error(instance_delete(data, id));
  });
  table.add("instance_clear_cache", CommandMode::Sync, [data](const Args& args) -> CommandResult {
    TARNEL_TRY(id, args.string("loadoutId"));
    return null_or_error(instance_clear_cache(data, id));
  });
  table.add("reveal_instance_dir", CommandMode::Sync, [data](const Args& args) -> CommandResult {
    TARNEL_TRY(id, args.string("loadoutId"));
    return null_or_error(reveal_instance_dir(data, id));
  });
  table.add("game_options_sync", CommandMode::Sync, [data](const Args& args) -> CommandResult {
    TARNEL_TRY(id, args.string("loadoutId"));
    return null_or_error(game_options_sync(data, id));
  });
  table.add("server_list_seed", CommandMode::Sync, [data](const Args& args) -> CommandResult {
    TARNEL_TRY(id, args.string("loadoutId"));
    TARNEL_TRY(name, args.string("name"));
    TARNEL_TRY(address, args.string("address"));
    return null_or_error(server_list_seed(data, id, name, address));
  });
}

}  // namespace tarnel::instance
