// The platform and store commands through the real command table, run by the test driver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "config/build_settings.hpp"
#include "config/identity.hpp"
#include "platform/credentials.hpp"
#include "support/driver.hpp"
#include "support/secret_service.hpp"
#include "support/fixture.hpp"

using tarnel::Json;
using tarnel::test::Driver;
using tarnel::test::ScratchFolder;
using tarnel::test::read_file;
using tarnel::test::wait_for_file;
namespace fs = std::filesystem;

namespace {

// The identifier is held as a std::string so that data and state paths under the scratch home can
// be built with the / operator.
const std::string kId(tarnel::config::identifier);

// These are the shapes the driver answers in: success carries "value" and failure carries "error",
// both beside "ok". Ids are left out because answer() strips them.
Json ok(const Json& value) { return Json{{"ok", true}, {"value", value}}; }
Json failed(const std::string& message) { return Json{{"ok", false}, {"error", message}}; }

// The answer without its id.
Json answer(Driver& driver, const std::string& command, const Json& args = Json::object()) {
  // The id only pairs an answer with its call. Erasing it lets every test compare the rest
  // directly with ok() and failed().
  Json a = driver.call(command, args);
  a.erase("id");
  return a;
}

// A fresh HOME and a folder with a stand-in "xdg-open" first in PATH that records its
// arguments, one a line, into <home>/opened.
struct Sandbox {
  ScratchFolder home;
  ScratchFolder bin;
  tarnel::test::Environment env;
  // The environment is built for the scratch home first, and the recording xdg-open is put in
  // front of PATH last, so it shadows any opener on the system.
  Sandbox() : env(tarnel::test::environment_for_home(home.path())) {
    // The script writes into opened.part and then moves it into place in the same folder. A reader
    // waiting on opened therefore never sees a half-written list.
    auto part = opened().string() + ".part";
    tarnel::test::write_script(bin.path() / "xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + part +
                                                       "'\n/bin/mv '" + part + "' '" + opened().string() + "'\n");
    env["PATH"] = bin.path().string() + ":" + env["PATH"];
  }
  // This is the default data location under the scratch home. It is used while XDG_DATA_HOME is
  // unset, as the XdgDataHome test shows for the other case.
  fs::path data_dir() const { return home.path() / ".local" / "share" / kId; }
  fs::path opened() const { return home.path() / "opened"; }
};

}  // namespace

// Lookup is exact: a case change, a trailing space, the empty name and a plugin-style name all
// miss, and each miss echoes the name in its error.
TEST(DriverCommands, UnknownNamesAreNotFound) {
  Sandbox box;
  Driver driver(box.env);
  for (const char* name : {"Data_dir", "data_dir ", "DATA_DIR", "settings_Read", "", "plugin:window|close"}) {
    EXPECT_EQ(answer(driver, name), failed(std::string("Command ") + name + " not found")) << name;
  }
  // A zero from finish() shows that none of the misses took the driver down.
  EXPECT_EQ(driver.finish(), 0);
}

TEST(DriverCommands, MalformedCallLinesAreAnsweredWithTheirIdAndTheDriverGoesOn) {
  Sandbox box;
  Driver driver(box.env);
  // The refusal never names a command. When the id can still be read from the broken line it is
  // copied into the answer; otherwise the answer has no id.
  const Json refusal{{"ok", false}, {"error", "driver: malformed call line"}};
  // Two hundred nested arrays are refused as malformed, yet the id, which comes before them on the
  // line, still comes back.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::vector<std::pair<std::string, Json>> cases = {
      {R"({"cmd":"launcher_platform","bytes":"yes","id":1})", 1},
      {R"({"cmd":"launcher_platform","id":"deep","args":)" + deep + "}", "deep"},
      {R"({"id":2,"cmd":"launcher_platform","args":{"a":"\ud83c")", 2},  // the text ends early
      {R"({"cmd":"launcher_platform","bytes":1})", nullptr},
      {R"({"cmd":5})", nullptr},
      {R"([1])", nullptr},
      {"{", nullptr},
  };
  // Each line is sent and read in turn, so a refusal that put the stream out of step would break
  // the next comparison.
  for (const auto& [line, id] : cases) {
    driver.send_line(line);
    Json expected = refusal;
    if (!id.is_null()) expected["id"] = id;
    EXPECT_EQ(driver.read(), expected) << line;
  }
  // A normal call after every refusal proves the driver still reads and answers.
  EXPECT_EQ(answer(driver, "launcher_platform"), ok("linux"));
  EXPECT_EQ(driver.finish(), 0);
}

// What the page's JSON.stringify writes for half an emoji is read as U+FFFD: the library is saved.
TEST(DriverCommands, ALoneSurrogateEscapeIsStoredAsTheReplacementCharacter) {
  Sandbox box;
  Driver driver(box.env);
  // One high surrogate ends the first name unpaired, and one low surrogate starts the second. The
  // line is sent raw so both escapes reach the parser as written.
  driver.send_line(R"({"cmd":"library_write","args":{"library":[{"name":"Caf\ud83c"},{"name":"\udc00!"}]},"id":1})");
  // read() does not strip the id, so the expected answer carries id 1.
  EXPECT_EQ(driver.read(), (Json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
  // Each lone escape becomes a single replacement character, and the text around it is kept.
  EXPECT_EQ(answer(driver, "library_read"),
            ok(Json::array({Json{{"name", "Caf\xEF\xBF\xBD"}}, Json{{"name", "\xEF\xBF\xBD!"}}})));
  EXPECT_EQ(driver.finish(), 0);
}

// Argument errors name the parameter and the command, then give the reason: a missing key, a wrong
// type, or a bytes payload where a value was needed.
TEST(DriverCommands, ArgumentFailuresCarryTheBridgeMessage) {
  Sandbox box;
  Driver driver(box.env);
  EXPECT_EQ(answer(driver, "open_external"),
            failed("invalid args `url` for command `open_external`: command open_external missing required key url"));
  EXPECT_EQ(answer(driver, "open_external", {{"url", 5}}),
            failed("invalid args `url` for command `open_external`: invalid type: integer `5`, expected a string"));
  // An unrelated key does not satisfy settings_write, which still reports settings as missing.
  EXPECT_EQ(answer(driver, "settings_write", {{"library", 1}}),
            failed("invalid args `settings` for command `settings_write`: command settings_write missing required "
                   "key settings"));
  // "bytes":true is a well-formed line, so unlike the malformed cases it reaches argument checking
  // and fails there.
  driver.send_line(R"({"cmd":"library_write","bytes":true,"id":"b"})");
  EXPECT_EQ(*driver.read(), (Json{{"id", "b"},
                                  {"ok", false},
                                  {"error", "invalid args `library` for command `library_write`: command library_write "
                                            "expected a value for key library but the IPC call used a bytes payload"}}));
  // None of the refused calls created the data folder or started the opener.
  EXPECT_FALSE(fs::exists(box.data_dir()));
  EXPECT_FALSE(fs::exists(box.opened()));
}

// Reads of a store that was never written answer null. data_dir only computes the path, and asking
// twice checks that it still creates nothing.
TEST(DriverCommands, FreshHomeReadsNullWithoutCreatingTheDataDirectory) {
  Sandbox box;
  Driver driver(box.env);
  EXPECT_EQ(answer(driver, "settings_read"), ok(nullptr));
  EXPECT_EQ(answer(driver, "library_read"), ok(nullptr));
  EXPECT_EQ(answer(driver, "data_dir"), ok(box.data_dir().string()));
  EXPECT_EQ(answer(driver, "data_dir"), ok(box.data_dir().string()));
  EXPECT_FALSE(fs::exists(box.home.path() / ".local"));
}

TEST(DriverCommands, SettingsWriteStoresTheDocumentByteForByte) {
  Sandbox box;
  Driver driver(box.env);
  // Keys are sent out of order. The file holds them sorted at every level, indented by two spaces,
  // with no trailing newline.
  EXPECT_EQ(answer(driver, "settings_write", {{"settings", Json::parse(R"({"b":1,"a":{"d":2,"c":3}})")}}), ok(nullptr));
  EXPECT_EQ(read_file(box.data_dir() / "settings.json"), "{\n  \"a\": {\n    \"c\": 3,\n    \"d\": 2\n  },\n  \"b\": 1\n}");
  EXPECT_EQ(answer(driver, "settings_read"), ok(Json::parse(R"({"a":{"c":3,"d":2},"b":1})")));
  // Arrays keep their order, and the library store uses the same layout.
  EXPECT_EQ(answer(driver, "library_write", {{"library", Json::array({"x", 1.5, nullptr})}}), ok(nullptr));
  EXPECT_EQ(read_file(box.data_dir() / "library.json"), "[\n  \"x\",\n  1.5,\n  null\n]");
  // A null document is written as the literal null and reads back as null, the same as a missing
  // file.
  EXPECT_EQ(answer(driver, "settings_write", {{"settings", nullptr}}), ok(nullptr));
  EXPECT_EQ(read_file(box.data_dir() / "settings.json"), "null");
  EXPECT_EQ(answer(driver, "settings_read"), ok(nullptr));
}

// A value is stored exactly as sent, whatever its key names: the parser records repeated keys
// beside the value, so no key stands for that record, can forge a "duplicate field" error or
// make the reader throw; a key that is really repeated still fails as before.
TEST(DriverCommands, KeyNamesAreDataAndRepeatedFieldsStillFail) {
  Sandbox box;
  Driver driver(box.env);
  // The key is four bytes and starts with a NUL, so it needs the length form. The round trip shows
  // it is kept at the top level and when nested.
  const std::string old_mark("\0dup", 4);
  Json settings = {{old_mark, Json::array({"a"})}, {"a", 1}, {"nested", {{old_mark, 5}, {"b", {{old_mark, "x"}}}}}};
  EXPECT_EQ(answer(driver, "settings_write", {{"settings", settings}}), ok(nullptr));
  EXPECT_EQ(answer(driver, "settings_read"), ok(settings));

  const std::string refused = "refusing non-https download: http://example.invalid/x";
  // Whatever value sits under that key, the artifact reaches the URL check and fails there, not
  // with a duplicate-field error.
  for (const Json& mark : {Json::array({"kind"}), Json(5), Json::array({7})}) {
    Json artifact = {{"kind", "mod"}, {"path", "mods/x.jar"}, {"url", "http://example.invalid/x"}, {old_mark, mark}};
    EXPECT_EQ(answer(driver, "instance_fetch", {{"loadoutId", "p"}, {"artifact", artifact}}), failed(refused)) << mark;
  }
  // Raw text lets kind really appear twice, which a Json object cannot hold.
  driver.send_line(R"({"cmd":"instance_fetch","id":"d","args":{"loadoutId":"p","artifact":)"
                   R"({"kind":"mod","kind":"lib","path":"mods/x.jar","url":"http://example.invalid/x"}}})");
  EXPECT_EQ(*driver.read(), (Json{{"id", "d"}, {"ok", false},
                                  {"error", "invalid args `artifact` for command `instance_fetch`: duplicate field `kind`"}}));
}

TEST(DriverCommands, StoredFilesThatDoNotParseAreReported) {
  Sandbox box;
  fs::create_directories(box.data_dir());
  // A leading byte-order mark and an empty file both fail to parse. Each error is prefixed with
  // the store that failed.
  std::ofstream(box.data_dir() / "settings.json") << "\xEF\xBB\xBF{}";
  std::ofstream(box.data_dir() / "library.json") << "";
  Driver driver(box.env);
  Json settings = answer(driver, "settings_read");
  Json library = answer(driver, "library_read");
  EXPECT_TRUE(settings["error"].get<std::string>().starts_with("parse settings: ")) << settings;
  EXPECT_TRUE(library["error"].get<std::string>().starts_with("parse library: ")) << library;
}

// With HOME removed and a relative XDG_DATA_HOME, no data folder can be found. Reads, writes,
// reveal and removal all fail with the same message.
TEST(DriverCommands, WithoutAHomeThereIsNoDataDirectory) {
  Sandbox box;
  box.env.erase("HOME");
  box.env["XDG_DATA_HOME"] = "relative/data";  // ignored: not absolute
  Driver driver(box.env);
  for (auto [command, args] : {std::pair{"data_dir", Json::object()}, {"settings_read", Json::object()},
                               {"library_write", Json{{"library", 1}}}, {"reveal_data_dir", Json::object()},
                               {"remove_all_data", Json::object()}}) {
    EXPECT_EQ(answer(driver, command, args), failed("no app data dir: unknown path")) << command;
  }
}

// An absolute XDG_DATA_HOME replaces .local/share as the parent folder, and the identifier is
// still appended.
TEST(DriverCommands, XdgDataHomePlacesTheDataDirectory) {
  Sandbox box;
  box.env["XDG_DATA_HOME"] = (box.home.path() / "xdg").string();
  Driver driver(box.env);
  EXPECT_EQ(answer(driver, "data_dir"), ok((box.home.path() / "xdg" / kId).string()));
}

// launcher_target maps the build architecture to the page's names. Other architectures check only
// the platform.
TEST(DriverCommands, PlatformAndTarget) {
  Sandbox box;
  Driver driver(box.env);
  EXPECT_EQ(answer(driver, "launcher_platform"), ok("linux"));
#if defined(__x86_64__)
  EXPECT_EQ(answer(driver, "launcher_target"), ok({{"os", "linux"}, {"arch", "x64"}}));
#elif defined(__aarch64__)
  EXPECT_EQ(answer(driver, "launcher_target"), ok({{"os", "linux"}, {"arch", "arm64"}}));
#endif
}

TEST(DriverCommands, UpdaterNeedsAnUpdateKeyAndNoSandbox) {
  Sandbox box;
  // Without a built-in key the updater is off, and this check runs only in builds that have no
  // key.
  if (std::string_view(tarnel::build_settings::update_pubkey).empty()) {
    Driver driver(box.env);
    EXPECT_EQ(answer(driver, "updater_supported"), ok(false)) << "no update key in this build";
  }
  // The test variable supplies a key, so the rest of the test runs in either build.
  box.env["TARNEL_TEST_UPDATE_PUBKEY"] = "a key";
  {
    Driver driver(box.env);  // the driver's own build folder is writable
    EXPECT_EQ(answer(driver, "updater_supported"), ok(true));
  }
  // A Flatpak or Snap marker turns the updater off even with a key. Each marker gets its own copy
  // of the environment, so the two never combine.
  for (const char* variable : {"FLATPAK_ID", "SNAP"}) {
    auto env = box.env;
    env[variable] = "io.example.App";
    Driver driver(env);
    EXPECT_EQ(answer(driver, "updater_supported"), ok(false)) << variable;
  }
}

TEST(DriverCommands, OpenExternalHandsTheTextAsGivenToTheOpener) {
  Sandbox box;
  Driver driver(box.env);
  // Spaces, $HOME, the semicolon and the backticks arrive literally in the recorded argument, so
  // the url reaches the opener as one argument without shell expansion.
  EXPECT_EQ(answer(driver, "open_external", {{"url", "http://localhost:5173/a path?q=$HOME;`x`"}}), ok(nullptr));
  EXPECT_EQ(wait_for_file(box.opened()), "http://localhost:5173/a path?q=$HOME;`x`\n");
  // The refusals come from the same rule the OpenExternalRule tests cover, and nothing is recorded
  // for them.
  EXPECT_EQ(answer(driver, "open_external", {{"url", "http://[::1]/"}}),
            failed("refusing to open a non-https, non-loopback url"));
  EXPECT_EQ(answer(driver, "open_external", {{"url", "https://example.com/\n"}}), failed("invalid url"));
}

TEST(DriverCommands, OpenerThatCannotStartIsReported) {
  Sandbox box;
  // PATH points at a folder that does not exist, so no opener can be found.
  box.env["PATH"] = (box.home.path() / "empty").string();
  Driver driver(box.env);
  EXPECT_EQ(answer(driver, "open_external", {{"url", "https://example.com/"}}),
            failed("open url: No such file or directory (os error 2)"));
  EXPECT_EQ(answer(driver, "reveal_data_dir"), failed("open file manager: No such file or directory (os error 2)"));
  // reveal_data_dir creates the folder before it tries the opener, so the folder exists even
  // though opening failed.
  EXPECT_TRUE(fs::is_directory(box.data_dir()));
}

TEST(DriverCommands, RevealDataDirCreatesTheFolderAndOpensIt) {
  Sandbox box;
  Driver driver(box.env);
  EXPECT_EQ(answer(driver, "reveal_data_dir"), ok(nullptr));
  EXPECT_TRUE(fs::is_directory(box.data_dir()));
  // The opener receives the data folder path as its only argument.
  EXPECT_EQ(wait_for_file(box.opened()), box.data_dir().string() + "\n");
}

TEST(DriverCommands, RevealDataDirReportsAFolderThatCannotBeCreated) {
  Sandbox box;
  fs::create_directories(box.home.path() / ".local");
  // A plain file named share blocks the data path, so creating the folder fails with Not a
  // directory.
  std::ofstream(box.home.path() / ".local" / "share") << "a file";
  Driver driver(box.env);
  EXPECT_EQ(answer(driver, "reveal_data_dir"), failed("create data dir: Not a directory (os error 20)"));
  // settings_write needs the same folder and reports the same failure.
  EXPECT_EQ(answer(driver, "settings_write", {{"settings", 1}}), failed("create data dir: Not a directory (os error 20)"));
}

TEST(DriverCommands, RemoveAllDataOnAFirstStartSucceeds) {
  Sandbox box;
  Driver driver(box.env);
  // With nothing stored, removal still answers ok, and the scratch home itself is left in place.
  EXPECT_EQ(answer(driver, "remove_all_data"), ok(nullptr));
  EXPECT_TRUE(fs::exists(box.home.path()));
}

// The real libsecret store under a private Secret Service: both credential entries go, the
// data directory goes, and the local data folder stays.
TEST(DriverCommands, RemoveAllDataDeletesBothEntriesAndTheDataDirectory) {
  // Entries are written straight into the store the driver will use. The entry under an unrelated
  // account must outlive the removal.
  const auto& service = tarnel::test::SecretService::shared();
  auto store = tarnel::platform::make_system_credential_store(kId);
  for (auto account : {tarnel::config::refresh_token_account, tarnel::config::sessions_account}) {
    ASSERT_TRUE(tarnel::platform::open_credential_entry(*store, tarnel::config::identifier, account)->write("secret"));
  }
  auto other = *tarnel::platform::open_credential_entry(*store, tarnel::config::identifier, "unrelated-account");
  ASSERT_TRUE(other.write("kept"));

  Sandbox box;
  // With this variable removed and the bus address set, the driver talks to the shared private
  // service.
  box.env.erase("TARNEL_DRIVER_MEMORY_CREDENTIALS");
  box.env["DBUS_SESSION_BUS_ADDRESS"] = service.bus_address();
  fs::create_directories(box.data_dir() / "instances" / "a" / "mods");
  std::ofstream(box.data_dir() / "instances" / "a" / "mods" / "m.jar") << "jar";
  std::ofstream(box.data_dir() / "settings.json") << "{}";
  // This folder sits under the state location, not the data one, so removal leaves it.
  auto local = box.home.path() / ".local" / "state" / kId;
  fs::create_directories(local);
  std::ofstream(local / ".cookies") << "c";

  Driver driver(box.env);
  EXPECT_EQ(answer(driver, "remove_all_data"), ok(nullptr));
  EXPECT_FALSE(fs::exists(box.data_dir()));
  EXPECT_TRUE(fs::exists(local / ".cookies"));
  // After removal, reads behave as they do in a fresh home.
  EXPECT_EQ(answer(driver, "settings_read"), ok(nullptr));
  for (auto account : {tarnel::config::refresh_token_account, tarnel::config::sessions_account}) {
    EXPECT_EQ(tarnel::platform::open_credential_entry(*store, tarnel::config::identifier, account)->read().error().kind,
              tarnel::platform::CredentialErrorKind::NoEntry)
        << account;
  }
  EXPECT_EQ(other.read().value(), "kept");
  (void)other.remove();
  // A second removal, with nothing left to remove, still succeeds.
  EXPECT_EQ(answer(driver, "remove_all_data"), ok(nullptr));
}

TEST(DriverCommands, RemoveAllDataReportsWhatItCannotRemove) {
  // Mode 0500 takes away the owner's write permission, so the inner folder cannot be unlinked.
  // Root ignores that permission, hence the skip.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  Sandbox box;
  fs::create_directories(box.data_dir() / "locked" / "inner");
  ::chmod((box.data_dir() / "locked").c_str(), 0500);
  Driver driver(box.env);
  Json a = answer(driver, "remove_all_data");
  ::chmod((box.data_dir() / "locked").c_str(), 0700);
  EXPECT_EQ(a, failed("remove data: Permission denied (os error 13)"));
}
