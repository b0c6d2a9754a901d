/*
 * Implements the launcher's self-update in two layers. Updater reads the JSON feed over HTTPS and
 * decides whether it offers a newer version for the configured platform. It then fetches that
 * package into memory, verifies its minisign signature and the version named in the signature's
 * trusted comment, and writes the verified bytes over the executable. UpdaterPlugin exposes this
 * to the page as four async commands: check stores the offer as a resource and returns its rid,
 * download and download_and_install fetch and cache verified bytes in that resource, and install
 * writes them, with progress events emitted while fetching. setup must run before any command,
 * since the commands reach resources and events through the stored host.
 */
#include "shell/plugins/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include "core/text.hpp"
#include "net/http_client.hpp"
#include "platform/files.hpp"
#include "url/url.hpp"

namespace tarnel::shell::plugins {
namespace {

bool is_https(std::string_view text) {
  auto parsed = url::parse(text);
  return parsed && parsed->scheme == "https";
}

// Takes the first entry named exactly "content-length" whose whole value is a decimal number; a
// value such as "12 " or "+12", or one beyond 64 bits, is skipped and the next entry tried.
// Nothing qualifying means Started reports an unknown length.
std::optional<std::uint64_t> content_length(const http::Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (name != "content-length") continue;
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc() && end == value.data() + value.size()) return length;
  }
  return std::nullopt;
}

// One GET over https with the launcher's HTTPS client (its redirects, private-address rule,
// proxy and limits), the body decoded; answers the status. Only a 200's body is read, and one
// of more than `max_bytes` fails with "too large".
Result<long> https_get(const UpdaterOptions& options, const std::string& target, std::uint64_t max_bytes,
                       const std::function<void(std::string_view)>& on_chunk,
                       const std::function<void(std::optional<std::uint64_t>)>& on_start = {}) {
  // A client in the options is borrowed, not owned; without one the process-wide shared client is
  // used.
  http::Client& client = options.client ? *options.client : http::shared_client();
  // Counts decoded bytes across all chunks, compared with max_bytes after each one.
  std::uint64_t received = 0;
  bool too_large = false;
  http::Request request{.url = target,
                        .headers = {{"User-Agent", "tarnel-updater/" + options.current_version}},
                        .on_head =
                            [&](long status, const http::Headers& headers) {
                              if (status != 200) return false;  // an error page, not read
                              // The announced length goes out before any chunk, so on_start always
                              // precedes every on_chunk call.
                              if (on_start) on_start(content_length(headers));
                              return true;
                            },
                        .decode_content = true};
  auto response = client.send_streaming(request, [&](std::string_view chunk) {
    // The body is decoded (its announced length is the encoded one); past the bound it ends at once.
    received += chunk.size();
    // A body of exactly max_bytes is accepted and one byte more fails: with the feed's 1 MiB bound
    // a 1048577-byte body stops at the chunk that crosses it, and that chunk is not passed on.
    if (received > max_bytes) {
      too_large = true;
      return false;
    }
    on_chunk(chunk);
    return true;
  });
  // Tested before the response's own result, so a transfer stopped by the bound is reported as
  // "too large" whatever send_streaming returns for it.
  if (too_large) return std::unexpected(std::string("too large"));
  if (!response) return std::unexpected(response.error());
  // A non-200 status comes back as a success with no body read; each caller decides what it means.
  return response->status;
}

// A member that is present but not a string (a number, null, an object) counts as missing.
std::optional<std::string> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The value of the "version:" field of a trusted comment (tab-separated "key:value" fields, as
// minisign writes its own "timestamp:..\tfile:.."), or nothing.
std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view key = "version:";
  while (!comment.empty()) {
    // Each field runs to the next tab or to the end, and the first one starting with the key wins:
    // "timestamp:1\tfile:p\tversion:1.2.3" gives "1.2.3".
    auto field = comment.substr(0, comment.find('\t'));
    if (field.starts_with(key)) return std::string(field.substr(key.size()));
    // The min covers the last field, which has no tab after it; the view then empties and the loop
    // ends.
    comment.remove_prefix(std::min(comment.size(), field.size() + 1));
  }
  return std::nullopt;
}

}  // namespace

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view offered,
                                  std::string_view current) {
  auto named = signed_version(trusted_comment);
  if (!named) return std::unexpected(std::string("update refused: the signature names no version"));
  // Comparison is by precedence after parse_release_version strips build metadata and a leading
  // "v", so a signature naming "v1.2.3+linux" matches an offer of "1.2.3"; text that fails to
  // parse on either side refuses.
  auto signed_as = parse_release_version(*named);
  auto offered_as = parse_release_version(offered);
  if (!signed_as || !offered_as || compare_precedence(*signed_as, *offered_as) != 0)
    return std::unexpected("update refused: signed as " + echoed(*named) + ", offered as " + echoed(offered));
  // The running version must parse too, and equal precedence refuses, so a signed copy of the
  // installed release is never accepted as an update.
  auto running = parse_release_version(current);
  if (!running || compare_precedence(*signed_as, *running) <= 0)
    return std::unexpected("update refused: " + echoed(*named) + " is not newer than " + std::string(current));
  return {};
}

std::optional<SemanticVersion> parse_release_version(std::string_view text) {
  // Only one lowercase 'v' is removed, and everything from the first '+' is dropped: "v0.82.0+abc"
  // is parsed as "0.82.0".
  if (text.starts_with('v')) text.remove_prefix(1);
  return parse_semantic_version(text.substr(0, text.find('+')));
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {
  // Taken now: once an update has replaced the file, the link names a deleted one.
  if (options_.executable.empty()) {
    // On failure read_symlink returns an empty path and sets ec, leaving executable empty; install
    // then refuses with "the executable's path is unknown".
    std::error_code ec;
    options_.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  }
}

Result<std::optional<UpdateInfo>> Updater::check() const {
  // Checked before any request, so a non-https endpoint never reaches the network.
  if (!is_https(options_.endpoint)) return std::unexpected(std::string("update endpoint must use https"));
  auto current = parse_release_version(options_.current_version);
  if (!current) return std::unexpected("invalid current version: " + options_.current_version);
  std::string body;
  auto status = https_get(options_, options_.endpoint, kMaxFeedBytes, [&](std::string_view chunk) { body.append(chunk); });
  if (!status) return std::unexpected("check for update: " + status.error());
  // 204 means nothing is offered: an empty optional, which is a success and distinct from an
  // error.
  if (*status == 204) return std::optional<UpdateInfo>();
  if (*status != 200) return std::unexpected("check for update: feed answered status " + std::to_string(*status));
  auto feed = parse_json(body);
  if (!feed || !feed->is_object()) return std::unexpected(std::string("check for update: invalid feed"));
  auto version_text = optional_text(*feed, "version");
  auto version = version_text ? parse_release_version(*version_text) : std::nullopt;
  if (!version) return std::unexpected(std::string("check for update: invalid version in feed"));
  // A feed version equal to or older than the running one also yields no update, e.g. feed
  // "0.81.0" while running "0.82.0".
  if (compare_precedence(*version, *current) <= 0) return std::optional<UpdateInfo>();

  auto platforms = feed->find("platforms");
  if (platforms == feed->end() || !platforms->is_object() || !platforms->contains(options_.platform) ||
      !(*platforms)[options_.platform].is_object())
    return std::unexpected("check for update: the feed has no package for " + options_.platform);
  const auto& package = (*platforms)[options_.platform];
  auto package_url = optional_text(package, "url");
  auto signature = optional_text(package, "signature");
  if (!package_url || !signature) return std::unexpected(std::string("check for update: invalid feed"));
  if (!is_https(*package_url)) return std::unexpected(std::string("check for update: package url must use https"));

  UpdateInfo info;
  // The stored version loses a leading "v" but keeps build metadata; download later passes it to
  // check_signed_version as the offered version.
  info.version = version_text->starts_with('v') ? version_text->substr(1) : *version_text;
  info.current_version = options_.current_version;
  info.notes = optional_text(*feed, "notes");
  info.date = optional_text(*feed, "pub_date");
  info.url = *package_url;
  info.signature = *signature;
  // raw keeps the whole feed, so the page can read fields this code ignores.
  info.raw = *feed;
  return std::optional<UpdateInfo>(std::move(info));
}

Result<std::string> Updater::download(const UpdateInfo& update,
                                      const std::function<void(const DownloadEvent&)>& on_event) const {
  // The key is checked first, so that nothing is fetched that could never be accepted.
  TARNEL_TRY(key, parse_minisign_public_key(options_.pubkey));
  // Rechecked here because download accepts any UpdateInfo, not only one that came from check.
  if (!is_https(update.url)) return std::unexpected(std::string("download update: package url must use https"));
  std::string package;
  auto status = https_get(
      options_, update.url, options_.max_package_bytes,
      [&](std::string_view chunk) {
        package.append(chunk);
        // Progress carries each chunk's decoded size, so their sum can differ from Started's
        // length when the body was sent compressed.
        if (on_event) on_event({DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
      },
      [&](std::optional<std::uint64_t> length) {
        if (on_event) on_event({DownloadEvent::Kind::Started, length, 0});
      });
  if (!status) return std::unexpected("download update: " + status.error());
  if (*status != 200) return std::unexpected("download update: status " + std::to_string(*status));
  // Finished is sent before verification, so it means the bytes arrived, not that they were
  // accepted; a bad signature still fails after it.
  if (on_event) on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});
  // The trusted comment that verification yields is what check_signed_version reads, so the
  // version check rests on signed text rather than on the feed.
  TARNEL_TRY(comment, verify_minisign(key, update.signature, package));
  TARNEL_TRY_VOID(check_signed_version(comment, update.version, options_.current_version));
  return package;
}

Result<void> Updater::install(const std::string& verified_package) const {
  const auto& target = options_.executable;
  if (target.empty()) return std::unexpected(std::string("install update: the executable's path is unknown"));
  // The temporary sits in the target's own directory, so the final rename stays within one
  // filesystem: "/opt/app/tarnel" gives "/opt/app/.tarnel.update-4242", and the pid keeps
  // concurrent processes apart.
  auto temporary = target.parent_path() /
                   std::string(".").append(target.filename().string()).append(".update-").append(std::to_string(::getpid()));
  // The file is created owner-only (0700) and given 0755 as its final mode.
  auto written = platform::write_file_atomically(target, temporary, verified_package,
                                                 {.create_mode = std::filesystem::perms(0700), .final_mode = std::filesystem::perms(0755)});
  if (written) return {};
  auto cause = written.error().message;
  // Create and Write failures get their own messages; Rename falls through to the message that
  // names the target.
  switch (written.error().step) {
    case platform::AtomicWriteError::Step::Create:
      return std::unexpected("install update: " + temporary.string() + ": " + cause);
    case platform::AtomicWriteError::Step::Write:
      return std::unexpected("install update: write: " + cause);
    case platform::AtomicWriteError::Step::Rename:
      break;
  }
  return std::unexpected("install update: replace " + target.string() + ": " + cause);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Per-offer state, kept in the host's resource table under the rid that check returns.
class UpdateResource final : public Resource {
 public:
  explicit UpdateResource(UpdateInfo info) : info(std::move(info)) {}
  UpdateInfo info;
  std::mutex mutex;  // one download or install at a time
  // The verified package bytes once a download has succeeded; empty before that or after a failed
  // download, so install refuses and a new download fetches again.
  std::optional<std::string> verified;
};

// Builds the JSON sent to the page for one event, with a data shape per Kind.
Json event_json(std::uint32_t rid, const DownloadEvent& e) {
  switch (e.kind) {
    case DownloadEvent::Kind::Started:
      return {{"rid", rid},
              {"event", "Started"},
              {"data", {{"contentLength", e.content_length ? Json(*e.content_length) : Json(nullptr)}}}};
    case DownloadEvent::Kind::Progress:
      return {{"rid", rid}, {"event", "Progress"}, {"data", {{"chunkLength", e.chunk_length}}}};
    case DownloadEvent::Kind::Finished:
      // Finished breaks out to the shared return below, which also serves any other Kind value.
      break;
  }
  return {{"rid", rid}, {"event", "Finished"}, {"data", nullptr}};
}

}  // namespace

UpdaterPlugin::UpdaterPlugin(UpdaterOptions options) : updater_(std::move(options)) {}

Result<void> UpdaterPlugin::setup(PluginHost& host) {
  // Stored without ownership; every command dereferences it, so setup must come first.
  host_ = &host;
  return {};
}

void UpdaterPlugin::commands(CommandTable& table) {
  table.add("check", CommandMode::Async, [this](const Args& args) { return check(args); });
  // Both download commands share one handler, told apart by the install flag.
  table.add("download", CommandMode::Async, [this](const Args& args) { return download(args, false); });
  table.add("download_and_install", CommandMode::Async, [this](const Args& args) { return download(args, true); });
  table.add("install", CommandMode::Async, [this](const Args& args) { return install(args); });
}

CommandResult UpdaterPlugin::check(const Args&) {
  TARNEL_TRY(offered, updater_.check());
  // No newer version is answered with null, and no resource is created.
  if (!offered) return Json(nullptr);
  // "body" and "notes" carry the same text.
  Json answer = {{"version", offered->version},
                 {"currentVersion", offered->current_version},
                 {"body", offered->notes ? Json(*offered->notes) : Json(nullptr)},
                 {"notes", offered->notes ? Json(*offered->notes) : Json(nullptr)},
                 {"date", offered->date ? Json(*offered->date) : Json(nullptr)},
                 {"rawJson", offered->raw}};
  // The offer moves into a resource; its rid is what download and install take.
  answer["rid"] = host_->resources().add(std::make_shared<UpdateResource>(std::move(*offered)));
  return answer;
}

CommandResult UpdaterPlugin::download(const Args& args, bool install) {
  TARNEL_TRY(rid, args.u32("rid"));
  auto update = host_->resources().get<UpdateResource>(rid);
  if (!update) return std::unexpected(std::string("update not found"));
  // Held for the whole fetch, so a second download or an install for the same rid waits, then
  // finds verified set and skips fetching.
  std::lock_guard guard(update->mutex);
  if (!update->verified) {
    // The progress callback captures the host pointer and rid by value, not this.
    auto* host = host_;
    TARNEL_TRY(package, updater_.download(update->info, [host, rid](const DownloadEvent& e) {
      host->events().emit(std::string(kUpdaterProgressEvent), event_json(rid, e));
    }));
    // Cached only after verification has passed; a failed download leaves verified empty.
    update->verified = std::move(package);
  }
  if (install) {
    // A failed install keeps the verified bytes, so the install command can retry without
    // downloading again.
    if (auto done = updater_.install(*update->verified); !done) return std::unexpected(done.error());
  }
  return Json(nullptr);
}

CommandResult UpdaterPlugin::install(const Args& args) {
  TARNEL_TRY(rid, args.u32("rid"));
  auto update = host_->resources().get<UpdateResource>(rid);
  if (!update) return std::unexpected(std::string("update not found"));
  std::lock_guard guard(update->mutex);
  // A download must have succeeded for this rid first.
  if (!update->verified) return std::unexpected(std::string("update not downloaded"));
  if (auto done = updater_.install(*update->verified); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

}  // namespace tarnel::shell::plugins
