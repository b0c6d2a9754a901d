#include "app/platform_commands.hpp"

#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <vector>

#include "auth/commands.hpp"
#include "auth/refresh_token.hpp"
#include "config/application_context.hpp"
#include "config/data_dir.hpp"
#include "config/identity.hpp"
#include "config/instance_lock.hpp"
#include "core/runtime.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "url/url.hpp"

namespace tarnel {
namespace {

constexpr const char* kOpener = "xdg-open";
constexpr std::string_view kCredentialsNotForgotten = "remove credentials: the credential store did not answer";

const char* build_arch() {
#if defined(__x86_64__)
  return "x64";
#elif defined(__aarch64__)
  return "arm64";
#else
#error "unsupported processor architecture"
#endif
}

// Text that the URL parser would quietly clean up (control characters anywhere, blanks at the
// ends) is refused, so that the text handed to the opener is the text that was checked.
bool has_text_the_parser_would_strip(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

CommandResult data_dir(const config::DataDir& data) {
  if (!data.folder) return std::unexpected(data.folder.error());
  return Json(platform::path_to_display_text(*data.folder));
}

CommandResult launcher_target(const Args&) {
  // The bridge writes object keys in byte order; readers take the two fields by name.
  return Json{{"os", "linux"}, {"arch", build_arch()}};
}

CommandResult open_external(const Args& args) {
  TARNEL_TRY(url, args.string("url"));
  auto accepted = check_external_url(url);
  if (!accepted) return std::unexpected(accepted.error());
  auto started = platform::spawn_detached(kOpener, {url});
  if (!started) return std::unexpected("open url: " + started.error());
  return Json();
}

CommandResult reveal_data_dir(const config::DataDir& data) {
  const auto& dir = data.folder;
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return std::unexpected("create data dir: " + platform::os_error_text(ec.value()));
  auto revealed = reveal_in_file_manager(*dir);
  if (!revealed) return std::unexpected(revealed.error());
  return Json();
}

void forget_credential(platform::CredentialStore& store, std::string_view account) {
  if (auto entry = platform::open_credential_entry(store, config::identifier, account)) (void)entry->remove();
}

// Deletes the refresh token (counting a sign-out, so that no refresh in flight writes one back)
// and the sessions, on the credential lane after the credential calls already waiting there.
// The future is ready once both are done, whatever the store answered.
std::future<void> forget_credentials(auth::AuthState& auth, platform::CredentialStore& store) {
  auto done = std::make_shared<std::promise<void>>();
  auto forgotten = done->get_future();
  auth::credential_lane().spawn([&auth, &store, done] {
    auth::sign_out(auth, store);
    forget_credential(store, config::sessions_account);
    done->set_value();
  });
  return forgotten;
}

// The locks of every instance folder under the data folder `dir`, held while it is removed, so
// that no game or installer (of this launcher or of an earlier one) loses its folder; the
// first one in use fails the call before anything is removed. A link among the instances is
// removed as a link, so what it points to needs no lock.
Result<std::vector<config::InstanceLock>> hold_every_instance(const std::filesystem::path& dir) {
  std::vector<config::InstanceLock> held;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir / "instances", ec);
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return held;
  if (ec) return std::unexpected("remove data: " + platform::os_error_text(ec.value()));
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    std::error_code probe;
    if (it->symlink_status(probe).type() != std::filesystem::file_type::directory) continue;
    auto lock = config::take_unused_instance(it->path());
    if (!lock) return std::unexpected("remove data: " + lock.error().message);
    if (*lock) held.push_back(std::move(**lock));
  }
  if (ec) return std::unexpected("remove data: " + platform::os_error_text(ec.value()));
  return held;
}

Result<void> remove_data_dir(const config::DataDir& data) {
  const auto& dir = data.folder;
  if (!dir) return std::unexpected(dir.error());
  // A recursive delete only ever runs on our own folder.
  if (!dir->is_absolute() || dir->filename() != config::identifier) {
    return std::unexpected("remove data: refusing to remove " + platform::path_to_display_text(*dir));
  }
  auto held = hold_every_instance(*dir);
  if (!held) return std::unexpected(held.error());
  std::error_code ec;
  std::filesystem::remove_all(*dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected("remove data: " + platform::os_error_text(ec.value()));
  }
  return {};
}

// The credential store may stall (a Secret Service that never answers): the files go anyway,
// and the answer waits for the credentials at most `credential_wait` from the call.
CommandResult remove_all_data(auth::AuthState& auth, platform::CredentialStore& store, const config::DataDir& data,
                              std::chrono::milliseconds credential_wait) {
  const auto deadline = std::chrono::steady_clock::now() + credential_wait;
  auth.clear_pending();
  auto forgotten = forget_credentials(auth, store);
  auto removed = remove_data_dir(data);
  bool credentials_done = forgotten.wait_until(deadline) == std::future_status::ready;
  if (!removed) return std::unexpected(removed.error());
  if (!credentials_done) return std::unexpected(std::string(kCredentialsNotForgotten));
  return Json();
}

}  // namespace

Result<void> check_external_url(const std::string& text) {
  if (has_text_the_parser_would_strip(text)) return std::unexpected(std::string("invalid url"));
  auto parsed = url::parse(text);
  if (!parsed) return std::unexpected(std::string("invalid url"));
  if (parsed->scheme == "https") return {};
  if (parsed->scheme == "http" && (parsed->host == "localhost" || parsed->host == "127.0.0.1")) return {};
  return std::unexpected(std::string("refusing to open a non-https, non-loopback url"));
}

Result<void> reveal_in_file_manager(const std::filesystem::path& folder) {
  auto started = platform::spawn_detached(kOpener, {folder.string()});
  if (!started) return std::unexpected("open file manager: " + started.error());
  return {};
}

bool updater_supported(const std::string& update_public_key, bool sandboxed) {
  if (update_public_key.empty() || sandboxed) return false;
  std::error_code ec;
  if (std::filesystem::exists("/.flatpak-info", ec)) return false;
  auto exe = platform::executable_path();
  if (exe.empty()) return false;
  // The update replaces the executable by a rename in its folder.
  return ::access(exe.c_str(), W_OK) == 0 && ::access(exe.parent_path().c_str(), W_OK) == 0;
}

void register_platform_commands(CommandTable& table, auth::AuthState& auth, platform::CredentialStore& store,
                                const Environment& environment) {
  const config::DataDir& data = environment.data_dir;
  table.add("data_dir", CommandMode::Sync, [data](const Args&) { return data_dir(data); });
  table.add("launcher_platform", CommandMode::Sync, [](const Args&) -> CommandResult { return Json("linux"); });
  table.add("launcher_target", CommandMode::Sync, launcher_target);
  table.add("updater_supported", CommandMode::Sync,
            [key = environment.update_public_key, sandboxed = environment.sandboxed](const Args&) -> CommandResult {
              return Json(updater_supported(key, sandboxed));
            });
  table.add("open_external", CommandMode::Sync, open_external);
  table.add("reveal_data_dir", CommandMode::Sync, [data](const Args&) { return reveal_data_dir(data); });
  // Off the credential lane: its credential step takes a turn there, and its files do not wait.
  table.add("remove_all_data", CommandMode::Async,
            [&auth, &store, data, wait = environment.credential_store_wait](const Args&) -> CommandResult {
              return remove_all_data(auth, store, data, wait);
            });
}

}  // namespace tarnel
