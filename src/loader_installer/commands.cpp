#include "loader_installer/commands.hpp"

#include "loader_installer/loader_install.hpp"

namespace tarnel::loader_installer {

void register_loader_commands(CommandTable& table) {
  table.add("loader_install", CommandMode::Async, [](const Args& args) -> CommandResult {
    TARNEL_TRY(loadout_id, args.string("loadoutId"));
    TARNEL_TRY(java_path, args.string("javaPath"));
    TARNEL_TRY(spec, args.read<LoaderInstallerSpecDto>("spec", read_loader_installer_spec));
    return loader_install(loadout_id, java_path, spec);
  });
}

}  // namespace tarnel::loader_installer
