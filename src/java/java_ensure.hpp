#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "config/data_dir.hpp"
#include "core/command.hpp"
#include "net/http_client.hpp"

namespace tarnel::java {

inline constexpr const char* adoptium_origin = "https://api.adoptium.net";

// Where the system's java is looked for besides the program search path.
struct JavaSearch {
  std::optional<std::string> java_home;  // JAVA_HOME as the launcher found it; empty counts as unset
};

// The absolute path of a java whose "-version" reports `major`. System mode tries
// $JAVA_HOME/bin/java, then java from the program search path, and never downloads. Managed
// mode uses <data dir>/runtimes/<major>, installing a Temurin JRE from Adoptium when it is
// missing or of another major, and never looks at the system. Calls for one major run one at
// a time, so a second caller finds the first one's runtime.
Result<std::string> java_ensure(http::Client& http, std::uint32_t major, bool prefer_bundled,
                                const JavaSearch& search = {}, const config::DataDir& data = {});

// "linux"/"windows"/"mac" and "x64"/"aarch64" of this build, as Adoptium names them.
std::string adoptium_os();
std::string adoptium_architecture();

}  // namespace tarnel::java
