// The back end killed (SIGKILL) at random moments while it writes its documents: settings.json
// and library.json, and the session store (real libsecret on a private bus). Afterwards every
// document holds either the old or the new content: never a mix, a cut or an empty file, and
// never older than the last write that was answered. Prints the figures: kills tried, documents
// checked, lost, mixed.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "kill_support.hpp"
#include "support/driver.hpp"
#include "support/secret_service.hpp"

namespace tarnel::test {
namespace {

namespace fs = std::filesystem;

// Eighty rounds of thirty alternating writes share one home folder, so each round starts from what
// the previous kill left, and version numbers keep rising across rounds.
TEST(KillTest, SettingsAndLibraryHoldTheOldOrTheNewDocument) {
  ScratchFolder home;
  auto environment = environment_for_home(home.path());
  VersionedDocument settings(home.path() / kDataFolder / "settings.json");
  VersionedDocument library(home.path() / kDataFolder / "library.json");
  Figures figures;
  // next is both the document version and the call id, so an answered id maps straight to its
  // version. Even numbers go to settings and odd numbers to library.
  long next = 0;
  std::optional<KillWindow> window;
  for (int kill = 0; kill < 80; ++kill) {
    std::vector<Json> calls;
    for (int i = 0; i < 30; ++i, ++next) {
      bool is_settings = next % 2 == 0;
      // Sizes from a few bytes to several pages, so a cut write would show.
      auto size = std::uniform_int_distribution<std::size_t>(0, i % 7 == 0 ? 60000 : 600)(random_source());
      // The n member is the version that check reads back. The bytes recorded with sent must match
      // the file exactly for check to accept it.
      Json document{{"n", next}, {"pad", random_text(size)}};
      (is_settings ? settings : library).sent(next, *dump_document(document));
      calls.push_back({{"cmd", is_settings ? "settings_write" : "library_write"},
                       {"args", {{is_settings ? "settings" : "library", document}}},
                       {"id", next}});
    }
    // The first round may answer all thirty calls, within thirty seconds, and its timings set the
    // window. Every later round is killed at a random moment inside that window.
    auto output = window ? run_driver_and_kill(environment, calls, window->pick())
                         : run_driver_and_kill(environment, calls, first_run_delay(), calls.size());
    // The window ends at the arrival of the line at index 10, so kills land mostly within the
    // first third of the writes.
    if (!window) window = window_of(output, calls.size() / 3);
    auto answered = answered_ids(output);
    ++figures.kills;
    figures.after_first_write += !answered.empty();
    // Answers may arrive in any order; answered keeps the highest id for each document.
    for (long id : answered) (id % 2 == 0 ? settings : library).answered(id);
    settings.check(figures, [](const std::string& t) { return number_field(t, "n"); });
    library.check(figures, [](const std::string& t) { return number_field(t, "n"); });
  }
  report("settings and library", figures);
  // Leftover .tmp files are counted and printed but do not fail the test.
  int leftovers = 0;
  for (const auto& entry : fs::directory_iterator(home.path() / kDataFolder))
    leftovers += entry.path().extension() == ".tmp";
  std::printf("kill test settings and library: %d temporary files left behind by killed writes\n", leftovers);
  EXPECT_EQ(figures.lost + figures.mixed, 0);
}

// The same scheme against the system credential store on a private session bus. Removing the
// memory-store variable makes the driver's make_store pick the system store.
TEST(KillTest, SessionStoreHoldsTheOldOrTheNewMap) {
  const auto& secrets = SecretService::shared();
  ScratchFolder home;
  auto environment = environment_for_home(home.path());
  environment.erase("TARNEL_DRIVER_MEMORY_CREDENTIALS");
  environment["DBUS_SESSION_BUS_ADDRESS"] = secrets.bus_address();
  const std::vector<std::string> origins{"https://a.example", "https://b.example"};
  // -1 means no token for that origin was ever answered.
  std::map<std::string, long> last_answered{{origins[0], -1}, {origins[1], -1}};
  Figures figures;
  long next = 0;
  std::optional<KillWindow> window;
  for (int kill = 0; kill < 40; ++kill) {
    std::vector<Json> calls;
    // Maps each call id of this round to its origin, so answers are credited to the right origin.
    std::map<long, std::string> origin_of;
    for (int i = 0; i < 24; ++i, ++next) {
      const auto& origin = origins[next % 2];
      origin_of[next] = origin;
      calls.push_back({{"cmd", "tarnel_session_set"},
                       {"args", {{"origin", origin}, {"token", "token-" + std::to_string(next)}}},
                       {"id", next}});
    }
    auto output = window ? run_driver_and_kill(environment, calls, window->pick())
                         : run_driver_and_kill(environment, calls, first_run_delay(), calls.size());
    if (!window) window = window_of(output, calls.size() / 3);
    auto answered = answered_ids(output);
    ++figures.kills;
    figures.after_first_write += !answered.empty();
    for (long id : answered) last_answered[origin_of[id]] = std::max(last_answered[origin_of[id]], id);

    // A new driver reads the tokens back after the kill through the session-get command.
    Driver reader(environment);
    for (const auto& origin : origins) {
      ++figures.checked;
      auto answer = reader.call("tarnel_session_get", {{"origin", origin}});
      ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
      const auto& token = answer["value"];
      if (token.is_null()) {
        if (last_answered[origin] >= 0) ++figures.lost, ADD_FAILURE() << origin << " lost its session";
        continue;
      }
      auto text = token.is_string() ? token.get<std::string>() : "";
      // A token not of the form token-N gets version -1. Example: token-17 is version 17; it is
      // odd, so it is valid only for the second origin, and only if 17 is below next.
      long version = text.starts_with("token-") ? std::stol(text.substr(6)) : -1;
      // A real token is below next and has the parity of its origin; anything else is mixed.
      if (version < 0 || version >= next || origins[version % 2] != origin) {
        ++figures.mixed;
        ADD_FAILURE() << origin << " holds " << token.dump();
      } else if (version < last_answered[origin]) {
        ++figures.lost;
        ADD_FAILURE() << origin << " holds token " << version << " after " << last_answered[origin] << " was stored";
      }
    }
    reader.finish();
  }
  report("session store", figures);
  EXPECT_EQ(figures.lost + figures.mixed, 0);
}

}  // namespace
}  // namespace tarnel::test
