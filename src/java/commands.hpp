#pragma once
#include "core/command.hpp"
#include "java/java_ensure.hpp"
#include "net/http_client.hpp"

namespace tarnel::java {

// java_ensure, with managed runtimes under `data`.
void register_java_commands(CommandTable& table, http::Client& http, JavaSearch search, config::DataDir data);

}  // namespace tarnel::java
