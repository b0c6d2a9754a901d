#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/command.hpp"

namespace tarnel::loader_installer {

// The official Maven repositories of the two installers (the page holds the same two values).
inline constexpr std::string_view kForgeMavenBase = "https://maven.minecraftforge.net";
inline constexpr std::string_view kNeoForgeMavenBase = "https://maven.neoforged.net/releases";

struct InstallerArtifactDto {
  std::string kind;
  std::string path;
  std::string url;
  std::optional<std::string> sha1;
};

struct LoaderInstallerSpecDto {
  std::string loader;
  std::string minecraft_version;
  std::string loader_version;
  std::string version_id;
  InstallerArtifactDto artifact;
  std::string profile_path;
};

// Strict readers: an object (other members ignored) or an array of exactly the values in field
// order; "missing field", "duplicate field", "invalid type", "invalid length" as the JSON reader.
Result<InstallerArtifactDto> read_installer_artifact(const Json& value, const DuplicateKeys& duplicates);
Result<LoaderInstallerSpecDto> read_loader_installer_spec(const Json& value, const DuplicateKeys& duplicates);

// Removes Unicode White_Space at both ends.
std::string_view trim_white_space(std::string_view text);

// "neoforge-20.4.80" -> "20.4.80" (one prefix "<loader>-" at most).
std::string_view strip_loader_prefix(std::string_view version, std::string_view loader);
// "1.20.1-forge-47.2.0" or "1.20.1-47.2.0" -> "47.2.0" (one prefix at most).
std::string_view strip_forge_version_prefix(std::string_view version, std::string_view minecraft_version);

// The loader version as it appears in the coordinate: trimmed, one prefix removed.
std::string bare_loader_version(std::string_view loader, std::string_view minecraft_version,
                                std::string_view loader_version);
// The id of the version profile that the installer generates.
std::string expected_version_id(std::string_view loader, std::string_view minecraft_version,
                                std::string_view loader_version);
// The installer's URL on its official repository: "unsupported installer loader: {}", or, for
// versions with characters that no real version has or with "..", "invalid loader version: {}"
// / "invalid minecraft version: {}".
Result<std::string> official_installer_url(std::string_view loader, std::string_view minecraft_version,
                                           std::string_view loader_version);

// group:artifact:version[:classifier][@extension] -> group/as/path/artifact/version/file.
// Everything after the first "@" is the extension, and a fourth piece is used even when empty.
std::string maven_path(std::string_view coordinate);

}  // namespace tarnel::loader_installer
