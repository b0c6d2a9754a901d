/*
 * Chooses whether WebKit composites with GL by scanning the DRI directory for a render node the
 * process can open that no virtual kernel driver backs, then setting the policy unless WebKit's
 * own environment switches are set.
 */
#include "shell/gtk/gl_policy.hpp"

#include <unistd.h>

#include <string>
#include <system_error>

namespace tarnel::shell {

namespace {

// Kernel drivers that offer a render node without a GPU behind it.
bool is_software_driver(const std::filesystem::path& drm_class, const std::string& node) {
  std::error_code error;
  // A driver link that cannot be read counts as a real GPU.
  const auto driver = std::filesystem::read_symlink(drm_class / node / "device" / "driver", error);
  if (error) return false;
  const std::string name = driver.filename().string();
  return name == "vgem" || name == "vkms";
}

}  // namespace

bool has_gpu_render_node(const std::filesystem::path& dri, const std::filesystem::path& drm_class) {
  std::error_code error;
  // A directory that cannot be opened or read ends the scan with false.
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    const std::string node = it->path().filename().string();
    if (!node.starts_with("renderD")) continue;
    // Nodes the process cannot both read and write are skipped.
    if (access(it->path().c_str(), R_OK | W_OK) != 0) continue;
    if (!is_software_driver(drm_class, node)) return true;
  }
  return false;
}

WebKitHardwareAccelerationPolicy acceleration_policy(bool gpu_render_node) {
  return gpu_render_node ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

void apply_acceleration_policy(WebKitSettings* settings) {
  // WebKit's own switches, set by whoever runs the launcher, win over the guess.
  if (g_getenv("WEBKIT_FORCE_COMPOSITING_MODE") != nullptr || g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") != nullptr)
    return;
  webkit_settings_set_hardware_acceleration_policy(settings, acceleration_policy(has_gpu_render_node()));
}

}  // namespace tarnel::shell
