#pragma once
#include <cstddef>
#include <string>

namespace tarnel::platform {

// Bytes from the system's generator (getrandom). Never fails: it waits for entropy.
std::string random_bytes(std::size_t count);

}  // namespace tarnel::platform
