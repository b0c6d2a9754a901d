#pragma once

// Self-update: the feed names the newest version and, per platform, the package URL and its
// minisign signature. A package is taken only when its signature verifies against the
// compiled-in public key, and only then written: beside the executable, made executable, and
// renamed over it, so a restart runs the new version.
//
// Feed (JSON): {"version": "0.82.0", "notes": "...", "pub_date": "2026-01-01T00:00:00Z",
//               "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<.minisig>"}}}
// The signature is the .minisig file's text or that text in Base64. Its trusted comment names the
// package's version as a tab-separated field "version:0.82.0" (`minisign -S -t "version:0.82.0"`);
// a package is accepted only when that version is the feed's and newer than the running one, so
// an older package, however well signed, is never installed under a newer version's name.
// The feed is read up to 1 MiB, the package up to 256 MiB (`max_package_bytes`). Both come
// through the back end's HTTPS client, so its redirect, private-address, proxy and time rules
// hold for them too.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/semantic_version.hpp"
#include "net/http_client.hpp"
#include "shell/plugin.hpp"
#include "shell/plugins/minisign.hpp"

namespace tarnel::shell::plugins {

// A version of the feed or of the running launcher: Semantic Versioning 2.0.0, with a leading
// "v" accepted and build metadata ignored.
std::optional<SemanticVersion> parse_release_version(std::string_view text);

inline constexpr std::uint64_t kMaxFeedBytes = 1024 * 1024;
inline constexpr std::uint64_t kMaxPackageBytes = 256 * 1024 * 1024;

// The signed version (the trusted comment's "version:" field) against the feed's version and
// the running one: "update refused: ..." with the reason.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view offered, std::string_view current);

struct UpdaterOptions {
  std::string endpoint;  // the feed; https only
  std::string pubkey;    // the minisign public-key file in Base64; empty: no package is accepted
  std::string current_version;
  std::string platform = "linux-x86_64";
  std::filesystem::path executable;  // replaced by an install; empty: the running executable (as started)
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  // The HTTPS client of the feed and the package; null: the shared one.
  http::Client* client = nullptr;
};

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;
  Json raw;
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // The offered update when the feed names a newer version than the running one.
  Result<std::optional<UpdateInfo>> check() const;
  // The package's bytes, only once their signature has verified.
  Result<std::string> download(const UpdateInfo& update, const std::function<void(const DownloadEvent&)>& on_event) const;
  // Puts verified bytes in place of the executable.
  Result<void> install(const std::string& verified_package) const;

  const UpdaterOptions& options() const { return options_; }

 private:
  UpdaterOptions options_;
};

// The "updater" plugin: check, download, install, download_and_install. An offered update is a
// page resource; download progress goes to the page as "updater://progress" events
// {rid, event: "Started"|"Progress"|"Finished", data}.
class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterOptions options);
  std::string_view name() const override { return "updater"; }
  Result<void> setup(PluginHost& host) override;
  void commands(CommandTable& table) override;

 private:
  CommandResult check(const Args& args);
  CommandResult download(const Args& args, bool install);
  CommandResult install(const Args& args);

  Updater updater_;
  PluginHost* host_ = nullptr;
};

inline constexpr std::string_view kUpdaterProgressEvent = "updater://progress";

}  // namespace tarnel::shell::plugins
