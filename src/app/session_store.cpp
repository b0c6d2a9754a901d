/*
 * Keeps server session tokens, keyed by origin, as one JSON object in a single credential-store
 * entry, and exposes get, set and clear commands over it. Each command loads the whole map; set
 * and clear change it and write it back whole. A store that cannot be read fails the write
 * commands, so no other origin's token is lost. All three commands run on the credential lane.
 */
#include "app/session_store.hpp"

#include "auth/commands.hpp"
#include "config/identity.hpp"

namespace tarnel {
namespace {

std::string keychain_unavailable(const platform::CredentialError& error) {
  return "keychain unavailable: " + error.message;
}

// Text that is not one JSON object whose values are all strings.
std::optional<SessionMap> parse_sessions(std::string_view text) {
  // Any value that is not a string rejects the whole text: {"a":"t","b":1} gives nullopt, which
  // load_sessions reads as an empty map.
  auto json = parse_json(text);
  if (!json || !json->is_object()) return std::nullopt;
  SessionMap sessions;
  for (const auto& [origin, token] : json->items()) {
    if (!token.is_string()) return std::nullopt;
    sessions.emplace(origin, token.get<std::string>());
  }
  return sessions;
}

CommandResult session_get(platform::CredentialStore& store, const Args& args) {
  TARNEL_TRY(origin, args.string("origin"));
  auto sessions = load_sessions(store);
  // A failed load answers null, so an unreachable store looks the same as an origin with no token.
  if (!sessions) return Json(nullptr);
  auto it = sessions->find(origin);
  return it == sessions->end() ? Json(nullptr) : Json(it->second);
}

CommandResult session_set(platform::CredentialStore& store, const Args& args) {
  TARNEL_TRY(origin, args.string("origin"));
  TARNEL_TRY(token, args.string("token"));
  TARNEL_TRY(sessions, load_sessions(store));
  sessions.insert_or_assign(std::move(origin), std::move(token));
  if (auto saved = save_sessions(store, sessions); !saved) return std::unexpected(saved.error());
  return Json(nullptr);
}

CommandResult session_clear(platform::CredentialStore& store, const Args& args) {
  TARNEL_TRY(origin, args.string("origin"));
  TARNEL_TRY(sessions, load_sessions(store));
  // An origin that was not stored causes no write.
  if (sessions.erase(origin) == 0) return Json(nullptr);
  // Removing the last origin deletes the entry rather than storing an empty object; a failed
  // delete is not reported.
  if (sessions.empty()) {
    delete_sessions_entry(store);
    return Json(nullptr);
  }
  if (auto saved = save_sessions(store, sessions); !saved) return std::unexpected(saved.error());
  return Json(nullptr);
}

}  // namespace

Result<platform::CredentialEntry> open_sessions_entry(platform::CredentialStore& store) {
  auto entry = platform::open_credential_entry(store, config::identifier, config::sessions_account);
  if (!entry) return std::unexpected(keychain_unavailable(entry.error()));
  return std::move(*entry);
}

Result<SessionMap> load_sessions(platform::CredentialStore& store) {
  TARNEL_TRY(entry, open_sessions_entry(store));
  auto text = entry.read();
  if (!text) {
    // Only a store that did not answer keeps its content unknown; rewriting the map then
    // would drop every other origin's token.
    if (text.error().kind == platform::CredentialErrorKind::StoreError) {
      return std::unexpected(keychain_unavailable(text.error()));
    }
    // A read failure of any other kind counts as no sessions.
    return SessionMap{};
  }
  // Unparsable text reads as empty, so the next save replaces it.
  return parse_sessions(*text).value_or(SessionMap{});
}

Result<void> save_sessions(platform::CredentialStore& store, const SessionMap& sessions) {
  std::string text;
  try {
    // Produces compact output; the strict handler throws on strings that are not valid UTF-8, and
    // the catch below turns that into the error.
    text = Json(sessions).dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string("serialize sessions: ") + e.what());
  }
  TARNEL_TRY(entry, open_sessions_entry(store));
  auto written = entry.write(text);
  if (!written) return std::unexpected("store tarnel session: " + written.error().message);
  return {};
}

void delete_sessions_entry(platform::CredentialStore& store) {
  auto entry = open_sessions_entry(store);
  if (entry) (void)entry->remove();
}

void register_session_commands(CommandTable& table, platform::CredentialStore& store) {
  Lane* lane = &auth::credential_lane();
  table.add("tarnel_session_get", CommandMode::Async, [&store](const Args& args) { return session_get(store, args); },
            lane);
  table.add("tarnel_session_set", CommandMode::Async, [&store](const Args& args) { return session_set(store, args); },
            lane);
  table.add(
      "tarnel_session_clear", CommandMode::Async, [&store](const Args& args) { return session_clear(store, args); },
      lane);
}

}  // namespace tarnel
