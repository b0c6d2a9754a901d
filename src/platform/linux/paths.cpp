/*
 * Finds the user's data, state and runtime folders from XDG variables with fallbacks, and turns
 * paths and errno values into text.
 */
#include "platform/paths.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarnel::platform {
namespace {

// The variable counts only when absolute; otherwise HOME plus the fallback: with XDG_DATA_HOME
// unset and HOME=/home/u, /home/u/.local/share. A HOME that is unset or relative fails.
Result<std::filesystem::path> xdg_folder(const char* variable, const char* fallback_under_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::unexpected(std::string("unknown path"));
  return std::filesystem::path(home) / fallback_under_home;
}

}  // namespace

Result<std::filesystem::path> roaming_data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> local_data_folder() { return xdg_folder("XDG_STATE_HOME", ".local/state"); }

Result<std::filesystem::path> runtime_folder() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  // Without XDG_RUNTIME_DIR, a folder named by uid under the temporary folder, accepted only if
  // lstat shows a real folder owned by us with no group or other bits.
  auto dir = std::filesystem::temp_directory_path() / ("tarnel-runtime-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
    return std::unexpected(std::string("runtime folder is not private: ") + dir.string());
  }
  return dir;
}

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Empty when the link cannot be read.
  return ec ? std::filesystem::path() : p;
}

std::string path_to_display_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be in buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace tarnel::platform
