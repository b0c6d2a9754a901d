#pragma once
#include "config/data_dir.hpp"
#include "core/command.hpp"
#include "net/http_client.hpp"

namespace tarnel::instance {

// Over the instances under `data`: instance_dir, instance_fetch, instance_list, instance_holder,
// instance_remove, instance_delete, instance_clear_cache, reveal_instance_dir, game_options_sync,
// server_list_seed.
void register_instance_commands(CommandTable& table, http::Client& http, config::DataDir data);

}  // namespace tarnel::instance
