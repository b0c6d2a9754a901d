#include "loader_installer/commands.hpp"

#include "loader_installer/loader_install.hpp"

namespace tarnel::loader_installer {

void register_loader_commands(CommandTable& table, config::DataDir data) {
  table.add("loader_install", CommandMode::Async, [data](const Args& args) -> CommandResult {
    TARNEL_TRY(loadout_id, args.string("loadoutId"));
    TARNEL_TRY(java_path, args.string("javaPath"));
    TARNEL_TRY(spec, args.read<LoaderInstallerSpecDto>("spec", read_loader_installer_spec));
    return loader_install(data, loadout_id, java_path, spec);
  });
  table.add("loader_install_cancel", CommandMode::Sync, [](const Args& args) -> CommandResult {
    TARNEL_TRY(loadout_id, args.string("loadoutId"));
    cancel_install_waits(loadout_id);
    return Json();
  });
}

}  // namespace tarnel::loader_installer
