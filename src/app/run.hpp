#pragma once

#include <memory>

#include "app/environment.hpp"
#include "core/command.hpp"

namespace tarnel {

namespace shell {
class Plugin;
}

// The page's fetch bridge exactly as the window gets it: the compiled-in URL scope, the cookie
// jar in the local data folder and, in test-hook builds, the environment's loopback hooks. The
// command test driver hosts it too, so page code can be tested through the real bridge.
Result<std::unique_ptr<shell::Plugin>> make_http_plugin(const Environment& environment);

// Puts the application together and runs it; returns only by ending the process.
[[noreturn]] void run(int argc, char** argv);

}  // namespace tarnel
