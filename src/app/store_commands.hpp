#pragma once
#include <string_view>

#include "config/data_dir.hpp"
#include "core/command.hpp"

namespace tarnel {

// settings_read, settings_write, library_read, library_write: the two documents of the data
// directory, stored and returned whole.
void register_store_commands(CommandTable& table, const config::DataDir& data);

// An argument of any JSON kind, null included; only a missing key (or a byte payload) fails.
Result<Json> read_json_argument(const Args& args, std::string_view key);

}  // namespace tarnel
