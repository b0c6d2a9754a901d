#pragma once
#include <map>
#include <string>

#include "core/command.hpp"
#include "platform/credentials.hpp"

namespace tarnel {

// Server session tokens by origin, compared as exact text.
using SessionMap = std::map<std::string, std::string>;

// tarnel_session_get, tarnel_session_set, tarnel_session_clear.
void register_session_commands(CommandTable& table, platform::CredentialStore& store);

// The credential entry "tarnel-sessions". Fails with "keychain unavailable: {}".
Result<platform::CredentialEntry> open_sessions_entry(platform::CredentialStore& store);
// The stored map. A missing entry or text that is not a JSON object of strings reads as empty;
// a store that cannot be read fails with "keychain unavailable: {}".
Result<SessionMap> load_sessions(platform::CredentialStore& store);
// Writes the map whole as compact JSON. Fails with "serialize sessions: {}",
// "keychain unavailable: {}" or "store tarnel session: {}".
Result<void> save_sessions(platform::CredentialStore& store, const SessionMap& sessions);
// Deletes the entry; every failure is dropped. Also used by remove_all_data.
void delete_sessions_entry(platform::CredentialStore& store);

}  // namespace tarnel
