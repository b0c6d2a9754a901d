#include "loader_installer/loader_install.hpp"

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <variant>

#include "core/digest.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "config/instance_lock.hpp"
#include "config/instance_paths.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnel::loader_installer {
namespace {

namespace fs = std::filesystem;

bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string shown(const fs::path& path) { return platform::path_to_display_text(path); }

bool is_hex_digest(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// The whole file; the error is the system's message.
Result<std::string> read_bytes(const fs::path& path) {
  auto content = platform::read_file(path);
  if (!content) return std::unexpected(content.error().cause);
  return std::move(*content);
}

Result<Json> read_generated_profile(const fs::path& instance_dir, const std::string& profile_path) {
  TARNEL_TRY(path, config::safe_join(instance_dir, profile_path));
  auto text = read_bytes(path);
  if (!text) return std::unexpected("read generated profile " + shown(path) + ": " + text.error());
  if (!is_valid_utf8(*text)) {
    return std::unexpected("read generated profile " + shown(path) + ": stream did not contain valid UTF-8");
  }
  auto profile = parse_json(*text);
  if (!profile) return std::unexpected("parse generated loader profile: " + profile.error());
  return *profile;
}

// The installed profile when its file and every library it names are present.
Result<std::optional<Json>> find_installed_profile(const fs::path& instance_dir, const LoaderInstallerSpecDto& spec) {
  TARNEL_TRY(path, config::safe_join(instance_dir, spec.profile_path));
  if (!names_regular_file(path)) return std::optional<Json>{};
  TARNEL_TRY(profile, read_generated_profile(instance_dir, spec.profile_path));
  if (!profile_matches_spec(profile, spec)) return std::optional<Json>{};
  auto libraries = profile.find("libraries");
  if (libraries == profile.end() || !libraries->is_array()) return std::optional<Json>{};
  // Appended as text: a Maven path that starts with "/" stays inside the libraries folder.
  const std::string libraries_root = (instance_dir / "libraries").string() + "/";
  for (const auto& library : *libraries) {
    if (!library.is_object()) return std::optional<Json>{};
    auto name = library.find("name");
    if (name == library.end() || !name->is_string()) return std::optional<Json>{};
    if (!names_regular_file(libraries_root + maven_path(name->get<std::string>()))) return std::optional<Json>{};
  }
  return std::optional<Json>{std::move(profile)};
}

Result<void> ensure_launcher_profiles(const fs::path& instance_dir) {
  const auto path = instance_dir / "launcher_profiles.json";
  if (auto text = read_bytes(path)) {
    auto parsed = parse_json(*text);
    if (parsed && parsed->is_object()) {
      auto profiles = parsed->find("profiles");
      if (profiles != parsed->end() && profiles->is_object()) return {};
    }
  }
  auto document = dump_document(Json{{"profiles", Json::object()}, {"version", 3}});
  if (!document) return std::unexpected("write launcher_profiles.json: " + document.error());
  auto file = platform::OutputFile::open(path, {.mode = fs::perms(0644)});
  if (!file) return std::unexpected("write launcher_profiles.json: " + file.error());
  auto written = file->write(*document);
  if (written) written = file->close();
  if (!written) return std::unexpected("write launcher_profiles.json: " + written.error());
  return {};
}

Result<void> run_loader_installer(const std::string& loader, const fs::path& instance_dir, const fs::path& java,
                                  const fs::path& installer, const config::InstanceLock& lock) {
  TARNEL_TRY_VOID(ensure_launcher_profiles(instance_dir));
  std::error_code ec;
  const auto logs = instance_dir / "logs";
  fs::create_directories(logs, ec);
  if (ec) return std::unexpected("create logs dir: " + config::error_text(ec));
  const auto log_path = logs / (loader + "-installer.log");
  auto log = platform::OutputFile::open(log_path, {.mode = fs::perms(0644)});
  if (!log) return std::unexpected("create installer log " + shown(log_path) + ": " + log.error());

  platform::SpawnRequest request;
  request.program = java.string();
  request.args = {"-jar", installer.string(), "--installClient", instance_dir.string()};
  request.working_dir = instance_dir;
  // One open file for both streams: they share its offset and never overwrite each other.
  request.out = platform::Stdio::to(*log);
  request.err = platform::Stdio::to(*log);
  // The installer holds the instance's lock for its life, also when this launcher ends first.
  request.lock = &lock.file();
  auto child = platform::spawn_process(request);
  if (!child) return std::unexpected("run " + loader + " installer: " + child.error());
  auto code = (*child)->wait();
  if (!code) return std::unexpected("run " + loader + " installer: " + code.error());
  if (*code != 0) {
    return std::unexpected(loader + " installer failed with status " +
                           installer_status_text(static_cast<std::uint32_t>(*code)) + ". See " + shown(log_path));
  }
  return {};
}

// How many times the launch of each loadout was cancelled, and one signal for every change: a
// wait for another installer ends when its loadout's count moves on or when it got the lock.
class InstallWaits {
 public:
  static InstallWaits& of_process() {
    static auto* waits = new InstallWaits();  // never destroyed: waits may outlive main
    return *waits;
  }
  std::uint64_t ticket(const std::string& loadout_id) {
    std::lock_guard guard(mutex_);
    return cancels_[loadout_id];
  }
  void cancel(const std::string& loadout_id) {
    {
      std::lock_guard guard(mutex_);
      ++cancels_[loadout_id];
    }
    changed_.notify_all();
  }

  // Waits for the folder slot of `lock` until it is taken (the lock is given back) or the launch
  // of `loadout_id` is cancelled after `ticket` was taken (nullopt, at once when that was before
  // the wait). The wait itself blocks on a thread of its own, which lets go of the lock at once
  // when it gets it after the call has ended.
  Result<std::optional<config::InstanceLock>> take_unless_cancelled(config::InstanceLock lock,
                                                                    const std::string& loadout_id,
                                                                    std::uint64_t ticket) {
    struct Wait {
      std::optional<config::InstanceLock> lock;
      std::optional<Result<void>> taken;
      bool abandoned = false;
    };
    auto wait = std::make_shared<Wait>();
    wait->lock.emplace(std::move(lock));
    std::unique_lock guard(mutex_);
    if (cancels_[loadout_id] != ticket) return std::optional<config::InstanceLock>{};
    try {
      std::thread([this, wait] {
        auto taken = wait->lock->take();
        {
          std::lock_guard guard(mutex_);
          if (wait->abandoned) wait->lock.reset();
          wait->taken = std::move(taken);
        }
        changed_.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      guard.unlock();
      TARNEL_TRY_VOID(wait->lock->take());  // no thread to spare: a wait that cannot be ended
      return std::move(wait->lock);
    }
    changed_.wait(guard, [&] { return wait->taken || cancels_[loadout_id] != ticket; });
    if (!wait->taken) {
      wait->abandoned = true;
      return std::optional<config::InstanceLock>{};
    }
    if (!*wait->taken) return std::unexpected(wait->taken->error());
    return std::move(wait->lock);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::uint64_t> cancels_;
};

// The instance's lock, held for the installed test and the run: a call whose launch was
// cancelled since it arrived runs nothing; one that finds an installer at work (of this
// launcher or of one that has ended) waits for it, unless the launch is cancelled meanwhile,
// and then finds its finished installation. A running game holds the lock for its whole life,
// so no installer runs beside it: then the files stand still and an installed profile is
// answered at once, else the call fails.
Result<std::variant<config::InstanceLock, Json>> lock_for_install(const fs::path& instance_dir, const std::string& loadout_id,
                                                                 const LoaderInstallerSpecDto& spec,
                                                                 std::uint64_t cancel_ticket) {
  auto& waits = InstallWaits::of_process();
  if (waits.ticket(loadout_id) != cancel_ticket) return std::unexpected(std::string(kInstallCancelled));
  auto lock = config::InstanceLock::open(instance_dir);
  if (!lock) return std::unexpected("run " + spec.loader + " installer: " + lock.error());
  TARNEL_TRY(free, lock->try_take());
  if (free) return std::move(*lock);
  TARNEL_TRY(holder, lock->holder());
  if (holder == config::InstanceLock::Holder::Game) {
    TARNEL_TRY(installed, find_installed_profile(instance_dir, spec));
    if (installed) return std::move(*installed);
    return std::unexpected(config::launch_refusal(instance_dir, holder));
  }
  TARNEL_TRY(taken, waits.take_unless_cancelled(std::move(*lock), loadout_id, cancel_ticket));
  if (!taken) return std::unexpected(std::string(kInstallCancelled));
  return std::move(*taken);
}

Result<void> check_request(const std::string& java_path, const LoaderInstallerSpecDto& spec, std::string& file_name) {
  auto expected_id = expected_version_id(spec.loader, spec.minecraft_version, spec.loader_version);
  if (spec.version_id != expected_id) {
    return std::unexpected("installer version id mismatch: expected " + echoed(expected_id) + ", got " + echoed(spec.version_id));
  }
  auto expected_profile = "versions/" + expected_id + "/" + expected_id + ".json";
  if (spec.profile_path != expected_profile) {
    return std::unexpected("installer profile path mismatch: expected " + echoed(expected_profile) + ", got " +
                           echoed(spec.profile_path));
  }
  TARNEL_TRY(url, official_installer_url(spec.loader, spec.minecraft_version, spec.loader_version));
  if (spec.artifact.url != url) return std::unexpected("installer URL did not match the official Maven coordinate");
  auto slash = url.rfind('/');
  file_name = slash == std::string::npos ? url : url.substr(slash + 1);
  if (file_name.empty()) return std::unexpected("installer url has no file name: " + url);
  auto expected_path = "installers/" + spec.loader + "/" + file_name;
  if (spec.artifact.path != expected_path) {
    return std::unexpected("installer path mismatch: expected " + echoed(expected_path) + ", got " + echoed(spec.artifact.path));
  }
  if (spec.artifact.kind != "installer") return std::unexpected("installer artifact kind mismatch");
  if (!spec.artifact.sha1) return std::unexpected("installer SHA-1 is required");
  if (!is_hex_digest(*spec.artifact.sha1)) return std::unexpected("installer SHA-1 is malformed");
  if (!names_regular_file(java_path)) return std::unexpected("java runtime not found: " + echoed(java_path));
  return {};
}

}  // namespace

bool profile_matches_spec(const Json& profile, const LoaderInstallerSpecDto& spec) {
  if (!profile.is_object()) return false;
  auto id = profile.find("id");
  if (id == profile.end() || !id->is_string() || id->get<std::string>() != spec.version_id) return false;
  auto main_class = profile.find("mainClass");
  if (main_class == profile.end() || !main_class->is_string()) return false;
  auto inherits = profile.find("inheritsFrom");
  if (inherits != profile.end() && inherits->is_string() && inherits->get<std::string>() != spec.minecraft_version) {
    return false;
  }
  return true;
}

std::string installer_status_text(std::uint32_t exit_code) {
  if (exit_code >= 0x80000000u) {
    std::ostringstream hex;
    hex << std::hex << exit_code;
    return "exit code: 0x" + hex.str();
  }
  return "exit code: " + std::to_string(exit_code);
}

void cancel_install_waits(const std::string& loadout_id) { InstallWaits::of_process().cancel(loadout_id); }

std::uint64_t install_cancel_ticket(const std::string& loadout_id) { return InstallWaits::of_process().ticket(loadout_id); }

CommandResult loader_install(const config::DataDir& data, const std::string& loadout_id, const std::string& java_path,
                             const LoaderInstallerSpecDto& spec, std::uint64_t cancel_ticket) {
  std::string file_name;
  TARNEL_TRY_VOID(check_request(java_path, spec, file_name));
  TARNEL_TRY(instance_dir, config::ensure_instance_dir(data, loadout_id));
  TARNEL_TRY(installer, config::safe_join(instance_dir, spec.artifact.path));
  if (!names_regular_file(installer)) return std::unexpected("installer was not downloaded: " + echoed(spec.artifact.path));
  auto content = read_bytes(installer);
  if (!content) return std::unexpected("read installer " + shown(installer) + ": " + content.error());
  if (!digest_matches(sha1_hex(*content), *spec.artifact.sha1)) {
    return std::unexpected("installer SHA-1 mismatch");
  }
  content->clear();
  content->shrink_to_fit();

  TARNEL_TRY(locked, lock_for_install(instance_dir, loadout_id, spec, cancel_ticket));
  if (auto* answered = std::get_if<Json>(&locked)) return std::move(*answered);
  const auto& lock = std::get<config::InstanceLock>(locked);
  TARNEL_TRY(installed, find_installed_profile(instance_dir, spec));
  if (installed) return std::move(*installed);
  try {
    std::error_code ec;
    // The path that was checked is the one that runs: no search for a bare name.
    auto java = fs::absolute(java_path, ec);
    if (ec) return std::unexpected("run " + spec.loader + " installer: " + config::error_text(ec));
    TARNEL_TRY_VOID(run_loader_installer(spec.loader, fs::absolute(instance_dir), java, fs::absolute(installer), lock));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("join loader installer task: ") + e.what());
  }
  TARNEL_TRY(profile, read_generated_profile(instance_dir, spec.profile_path));
  if (!profile_matches_spec(profile, spec)) {
    return std::unexpected("generated loader profile did not match the requested loader");
  }
  return profile;
}

}  // namespace tarnel::loader_installer
