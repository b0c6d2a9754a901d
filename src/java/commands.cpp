/*
 * Registers java_ensure as an async command that answers with the path of a suitable Java.
 */
#include "java/commands.hpp"

#include "java/java_ensure.hpp"

namespace tarnel::java {

void register_java_commands(CommandTable& table, http::Client& http, JavaSearch search, config::DataDir data) {
  // `http` is captured by reference, so the client must outlive the table. `search` and `data` are
  // copies.
  table.add("java_ensure", CommandMode::Async, [&http, search, data](const Args& args) -> CommandResult {
    TARNEL_TRY(major, args.u32("major"));
    TARNEL_TRY(prefer_bundled, args.boolean("preferBundled"));
    TARNEL_TRY(path, java_ensure(http, major, prefer_bundled, search, data));
    return Json(path);
  });
}

}  // namespace tarnel::java
