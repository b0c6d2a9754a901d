#pragma once
// The bytes of the servers.dat the launcher seeds. How the file reaches the disk is changing;
// only this file follows it.
#include "instance/game_options.hpp"

namespace tarnel::fuzz {

inline std::string server_list_bytes(std::string_view name, std::string_view address) {
  return instance::servers_dat_bytes(name, address);
}

}  // namespace tarnel::fuzz
