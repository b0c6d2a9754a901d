// Whether the web view composites its page with GL. WebKit's compositor pays off on a GPU; where
// GL would run in software (no GPU render node, as under Xvfb on a server), compositing costs more
// CPU and start-up time than it saves, so the page is painted without it.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace tarnel::shell {

/** True when `dri` (normally /dev/dri) holds a render node of a GPU that the process may open. */
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri",
                         const std::filesystem::path& drm_class = "/sys/class/drm");

/** The acceleration policy for a machine with or without a GPU render node. */
WebKitHardwareAccelerationPolicy acceleration_policy(bool gpu_render_node);

/** Sets `settings` to the acceleration policy this machine calls for, unless WebKit's own
    WEBKIT_FORCE_COMPOSITING_MODE or WEBKIT_DISABLE_COMPOSITING_MODE is set. */
void apply_acceleration_policy(WebKitSettings* settings);

}  // namespace tarnel::shell
