// The GL policy's probe over a stand-in /dev/dri and /sys/class/drm.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/gtk/gl_policy.hpp"
#include "support/fixture.hpp"

namespace tarnel::shell {
namespace {

// A fake machine in a scratch folder: dri() plays the device folder that holds the node files, and
// drm() plays the class folder, where each node's device/driver symlink names its driver.
struct Machine {
  tarnel::test::ScratchFolder root;
  std::filesystem::path dri() const { return root.path() / "dri"; }
  std::filesystem::path drm() const { return root.path() / "drm"; }
  // Writes a one-byte node file and links drm()/name/device/driver to drivers/<driver>, so the
  // probe can read the driver from the link's target name.
  void node(const std::string& name, const std::string& driver) {
    std::filesystem::create_directories(dri());
    std::ofstream(dri() / name).put('\0');
    std::filesystem::create_directories(drm() / name / "device");
    std::filesystem::create_directories(root.path() / "drivers" / driver);
    std::filesystem::create_directory_symlink(root.path() / "drivers" / driver, drm() / name / "device" / "driver");
  }
};

// The vgem cases show that a render node alone is not enough: its driver must not be the virtual
// one.
TEST(GlPolicy, ComposesOnlyWhereAGpuRenderNodeIsThere) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> nodes;
    bool gpu;
  };
  const std::vector<Case> cases = {
      {"no /dev/dri at all (a server, Xvfb)", {}, false},
      {"a display card without a render node", {{"card0", "i915"}}, false},
      {"a GPU's render node", {{"card0", "amdgpu"}, {"renderD128", "amdgpu"}}, true},
      {"only a virtual GEM node", {{"renderD128", "vgem"}}, false},
      {"a virtual node beside a GPU", {{"renderD128", "vgem"}, {"renderD129", "i915"}}, true},
  };
  for (const Case& c : cases) {
    // Each case builds a fresh Machine, so nodes from one case never reach the next.
    Machine machine;
    for (const auto& [name, driver] : c.nodes) machine.node(name, driver);
    EXPECT_EQ(has_gpu_render_node(machine.dri(), machine.drm()), c.gpu) << c.what;
  }
  // The policy maps the probe's answer directly: no GPU means never, and a GPU means always.
  EXPECT_EQ(acceleration_policy(false), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(acceleration_policy(true), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

}  // namespace
}  // namespace tarnel::shell
