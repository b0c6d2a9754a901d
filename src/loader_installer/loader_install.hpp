#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/data_dir.hpp"
#include "core/command.hpp"
#include "loader_installer/installer_spec.hpp"

namespace tarnel::loader_installer {

// The generated profile belongs to the request: an object whose "id" is the version id, with a
// string "mainClass", and an "inheritsFrom" that, when a string, is the Minecraft version.
bool profile_matches_spec(const Json& profile, const LoaderInstallerSpecDto& spec);

// "exit code: 1"; codes with the highest bit set in hexadecimal, "exit code: 0xc0000005".
std::string installer_status_text(std::uint32_t exit_code);

// What a loader_install answers when its wait for another installer ended by a cancel.
inline constexpr std::string_view kInstallCancelled = "the launch was cancelled";

// Ends the waits of the loader_install calls of `loadout_id` that wait for another installer
// (loader_install_cancel): the launch that made them was cancelled.
void cancel_install_waits(const std::string& loadout_id);
// How many times the launch of `loadout_id` has been cancelled so far: a call that took this
// ticket ends its wait for another installer (or does not begin it) once a cancel came after.
std::uint64_t install_cancel_ticket(const std::string& loadout_id);

// The whole command after its arguments are read: checks, verification, the installed test,
// the installer run and the profile read back. `cancel_ticket` as taken when the call arrived.
CommandResult loader_install(const config::DataDir& data, const std::string& loadout_id, const std::string& java_path,
                             const LoaderInstallerSpecDto& spec, std::uint64_t cancel_ticket);

}  // namespace tarnel::loader_installer
