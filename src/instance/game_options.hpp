#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/data_dir.hpp"
#include "core/command.hpp"

namespace tarnel::instance {

// The last-modified time of an existing regular file (links followed), or nothing.
std::optional<std::filesystem::file_time_type> file_modified_time(const std::filesystem::path& path);

// Copies `source` over `destination` when the source is a file newer than the destination
// (or the destination has no time), then gives the copy the source's time.
// Fails with "copy {} -> {}: {}".
Result<void> copy_if_newer(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies the newest options file among <data dir>/game-options.txt and every instance's
// options.txt into the loadout's instance and into the shared copy, unless settings.json has
// "syncGameOptions": false.
Result<void> game_options_sync(const config::DataDir& data, const std::string& loadout_id);

// Writes a servers.dat listing one server, unless something is already at that path.
Result<void> server_list_seed(const config::DataDir& data, const std::string& loadout_id, const std::string& name, const std::string& address);

// The game's string form: a big-endian byte count, then modified UTF-8 (UTF-16 units, U+0000
// as C0 80), cut at the first unit that would pass 65,535 bytes.
std::string nbt_string(std::string_view utf8);
// The uncompressed NBT document {servers: [{name, ip}]}.
std::string servers_dat_bytes(std::string_view name, std::string_view address);

}  // namespace tarnel::instance
