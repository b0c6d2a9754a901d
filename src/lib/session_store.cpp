/*
 * Registers no commands, leaving the table and credential store as they were.
 */
#include "lib/session_store.hpp"

namespace tarnel {

void register_session_commands(CommandTable&, platform::CredentialStore&) {}

}  // namespace tarnel
