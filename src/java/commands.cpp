#include "java/commands.hpp"

namespace tarnel::java {

void register_java_commands(CommandTable&, http::Client&) {}

}  // namespace tarnel::java
