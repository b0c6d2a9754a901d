#include "loader_installer/commands.hpp"

#include "loader_installer/loader_install.hpp"

namespace tarnel::loader_installer {

void register_loader_commands(CommandTable& table, config::DataDir data) {
  // The cancels of the launch are counted from the moment the call arrives: a cancel the page
  // sends right after it is never lost to the time the call waits for a worker or checks the
  // installer.
  table.add_staged("loader_install", [data](const Args& args) -> CommandWork {
    auto loadout_id = args.string("loadoutId");
    if (!loadout_id) return [error = loadout_id.error()]() -> CommandResult { return std::unexpected(error); };
    auto ticket = install_cancel_ticket(*loadout_id);
    return [data, args, loadout_id = *loadout_id, ticket]() -> CommandResult {
      TARNEL_TRY(java_path, args.string("javaPath"));
      TARNEL_TRY(spec, args.read<LoaderInstallerSpecDto>("spec", read_loader_installer_spec));
      return loader_install(data, loadout_id, java_path, spec, ticket);
    };
  });
  table.add("loader_install_cancel", CommandMode::Sync, [](const Args& args) -> CommandResult {
    TARNEL_TRY(loadout_id, args.string("loadoutId"));
    cancel_install_waits(loadout_id);
    return Json();
  });
}

}  // namespace tarnel::loader_installer
