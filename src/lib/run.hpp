#pragma once

namespace tarnel {

// Puts the application together and runs it; returns only by ending the process.
[[noreturn]] void run(int argc, char** argv);

}  // namespace tarnel
