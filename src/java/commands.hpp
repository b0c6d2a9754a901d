#pragma once
#include "core/command.hpp"
#include "java/java_ensure.hpp"
#include "net/http_client.hpp"

namespace tarnel::java {

// java_ensure.
void register_java_commands(CommandTable& table, http::Client& http, JavaSearch search);

}  // namespace tarnel::java
