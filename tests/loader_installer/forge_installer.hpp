#pragma once
// The Forge installer the loader-installer tests plan and fake.

namespace tarnel::loader_installer::test_forge {

inline constexpr const char* kVersionId = "1.20.1-forge-47.1.0";
inline constexpr const char* kInstallerPath = "installers/forge/forge-1.20.1-47.1.0-installer.jar";
inline constexpr const char* kInstallerUrl =
    "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-installer.jar";

}  // namespace tarnel::loader_installer::test_forge
