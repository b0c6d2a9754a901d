#pragma once
#include <filesystem>
#include <string>

#include "config/data_dir.hpp"
#include "core/command.hpp"

namespace tarnel::instance {

// Each works on <data dir>/instances/<loadout id>.

// The instance's regular files, depth first, as [{"path": "mods/x.jar", "sizeBytes": n}];
// links are neither listed nor followed, nor are the hidden temporaries of downloads (see
// fetch.hpp) and natives jars whose natives are not known to be whole.
Result<Json> instance_list(const config::DataDir& data, const std::string& loadout_id);
// Who holds the instance's folder: null for nobody, "installer" for a loader installer (which
// a Play waits for); fails with "a game is already running in <dir>" while a game does.
Result<Json> instance_holder(const config::DataDir& data, const std::string& loadout_id);
Result<void> instance_remove(const config::DataDir& data, const std::string& loadout_id, const std::string& relative_path);
// Saves options.txt to the shared copy when newer, then removes the whole instance.
Result<void> instance_delete(const config::DataDir& data, const std::string& loadout_id);
// Removes what the launcher downloads (mods, libraries, assets, natives, versions, installers,
// client.jar) and keeps the player's own files.
Result<void> instance_clear_cache(const config::DataDir& data, const std::string& loadout_id);
Result<void> reveal_instance_dir(const config::DataDir& data, const std::string& loadout_id);

}  // namespace tarnel::instance
