#pragma once
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace tarnel::platform {

// The user's roaming application-data folder: $XDG_DATA_HOME, else ~/.local/share (a relative
// or empty XDG value is ignored). Fails with "unknown path" when neither can be resolved.
Result<std::filesystem::path> roaming_data_folder();
// The local (machine) application-data folder: $XDG_STATE_HOME, else ~/.local/state.
Result<std::filesystem::path> local_data_folder();
// The folder for the single-instance lock and socket: $XDG_RUNTIME_DIR, else a 0700 folder of
// our own under the temporary directory.
Result<std::filesystem::path> runtime_folder();
// The running executable's own path and folder.
std::filesystem::path executable_path();

// Text of a path for the page: bytes that are not valid UTF-8 become U+FFFD.
std::string path_to_display_text(const std::filesystem::path& path);

// "<message> (os error <code>)", the form of every operating-system cause.
std::string os_error_text(int error_number);

}  // namespace tarnel::platform
