#include "shell/plugins/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include "platform/files.hpp"
#include "url/url.hpp"

namespace tarnel::shell::plugins {
namespace {

bool is_numeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

bool is_https(std::string_view text) {
  auto parsed = url::parse(text);
  return parsed && parsed->scheme == "https";
}

struct Transfer {
  const std::function<void(std::string_view)>* on_chunk;
  const std::function<void(std::optional<std::uint64_t>)>* on_start;
  CURL* handle;
  bool started = false;
};

size_t on_transfer_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return size * count;  // an error page, thrown away
  if (!t->started) {
    t->started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (*t->on_start) (*t->on_start)(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
  (*t->on_chunk)(std::string_view(data, size * count));
  return size * count;
}

// One GET over https (redirects too), certificate verification on; answers the status.
Result<long> https_get(const UpdaterOptions& options, const std::string& target,
                       const std::function<void(std::string_view)>& on_chunk,
                       const std::function<void(std::optional<std::uint64_t>)>& on_start = {}) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* handle = curl_easy_init();
  Transfer transfer{&on_chunk, &on_start, handle};
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_transfer_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, ("tarnel-updater/" + options.current_version).c_str());
#ifdef TARNEL_TEST_HOOKS
  curl_slist* connect_to = nullptr;
  for (const auto& item : options.connect_to)
    if (item.find(":127.0.0.1:") != std::string::npos || item.find(":localhost:") != std::string::npos)
      connect_to = curl_slist_append(connect_to, item.c_str());
  if (connect_to) {
    curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
  }
  if (!options.ca_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
#endif
  auto code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK && status == 200 && !transfer.started && on_start) on_start(0);
  curl_easy_cleanup(handle);
#ifdef TARNEL_TEST_HOOKS
  curl_slist_free_all(connect_to);
#endif
  if (code != CURLE_OK) return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(code)));
  return status;
}

std::optional<std::string> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find('+'));
  SemVer v;
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(id) || (is_numeric(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int SemVer::compare(const SemVer& other) const {
  for (auto [a, b] : {std::pair{major, other.major}, {minor, other.minor}, {patch, other.patch}})
    if (a != b) return a < b ? -1 : 1;
  // A pre-release ranks below its release.
  if (pre.empty() || other.pre.empty()) return pre.empty() == other.pre.empty() ? 0 : (pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(pre.size(), other.pre.size()); ++i) {
    const auto &a = pre[i], &b = other.pre[i];
    bool an = is_numeric(a), bn = is_numeric(b);
    if (an && bn) {
      if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
      if (a != b) return a < b ? -1 : 1;
    } else if (an != bn) {
      return an ? -1 : 1;  // numeric identifiers rank lower
    } else if (a != b) {
      return a < b ? -1 : 1;
    }
  }
  if (pre.size() == other.pre.size()) return 0;
  return pre.size() < other.pre.size() ? -1 : 1;
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {
  // Taken now: once an update has replaced the file, the link names a deleted one.
  if (options_.executable.empty()) {
    std::error_code ec;
    options_.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  }
}

Result<std::optional<UpdateInfo>> Updater::check() const {
  if (!is_https(options_.endpoint)) return std::unexpected(std::string("update endpoint must use https"));
  auto current = SemVer::parse(options_.current_version);
  if (!current) return std::unexpected("invalid current version: " + options_.current_version);
  std::string body;
  auto status = https_get(options_, options_.endpoint, [&](std::string_view chunk) {
    if (body.size() < 1024 * 1024) body.append(chunk);
  });
  if (!status) return std::unexpected("check for update: " + status.error());
  if (*status == 204) return std::optional<UpdateInfo>();
  if (*status != 200) return std::unexpected("check for update: feed answered status " + std::to_string(*status));
  auto feed = parse_json(body);
  if (!feed || !feed->is_object()) return std::unexpected(std::string("check for update: invalid feed"));
  auto version_text = optional_text(*feed, "version");
  auto version = version_text ? SemVer::parse(*version_text) : std::nullopt;
  if (!version) return std::unexpected(std::string("check for update: invalid version in feed"));
  if (version->compare(*current) <= 0) return std::optional<UpdateInfo>();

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
  info.version = version_text->starts_with('v') ? version_text->substr(1) : *version_text;
  info.current_version = options_.current_version;
  info.notes = optional_text(*feed, "notes");
  info.date = optional_text(*feed, "pub_date");
  info.url = *package_url;
  info.signature = *signature;
  info.raw = *feed;
  return std::optional<UpdateInfo>(std::move(info));
}

Result<std::string> Updater::download(const UpdateInfo& update,
                                      const std::function<void(const DownloadEvent&)>& on_event) const {
  // The key is checked first, so that nothing is fetched that could never be accepted.
  TARNEL_TRY(key, parse_minisign_public_key(options_.pubkey));
  if (!is_https(update.url)) return std::unexpected(std::string("download update: package url must use https"));
  std::string package;
  auto status = https_get(
      options_, update.url,
      [&](std::string_view chunk) {
        package.append(chunk);
        if (on_event) on_event({DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
      },
      [&](std::optional<std::uint64_t> length) {
        if (on_event) on_event({DownloadEvent::Kind::Started, length, 0});
      });
  if (!status) return std::unexpected("download update: " + status.error());
  if (*status != 200) return std::unexpected("download update: status " + std::to_string(*status));
  if (on_event) on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});
  if (auto verified = verify_minisign(key, update.signature, package); !verified)
    return std::unexpected(verified.error());
  return package;
}

Result<void> Updater::install(const std::string& verified_package) const {
  const auto& target = options_.executable;
  if (target.empty()) return std::unexpected(std::string("install update: the executable's path is unknown"));
  auto temporary = target.parent_path() / ("." + target.filename().string() + ".update-" + std::to_string(::getpid()));
  auto written = platform::write_file_atomically(target, temporary, verified_package,
                                                 {.create_mode = 0700, .final_mode = 0755});
  if (written) return {};
  auto cause = std::string(std::strerror(written.error().error));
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

class UpdateResource final : public Resource {
 public:
  explicit UpdateResource(UpdateInfo info) : info(std::move(info)) {}
  UpdateInfo info;
  std::mutex mutex;  // one download or install at a time
  std::optional<std::string> verified;
};

Json event_json(std::uint32_t rid, const DownloadEvent& e) {
  switch (e.kind) {
    case DownloadEvent::Kind::Started:
      return {{"rid", rid},
              {"event", "Started"},
              {"data", {{"contentLength", e.content_length ? Json(*e.content_length) : Json(nullptr)}}}};
    case DownloadEvent::Kind::Progress:
      return {{"rid", rid}, {"event", "Progress"}, {"data", {{"chunkLength", e.chunk_length}}}};
    case DownloadEvent::Kind::Finished:
      break;
  }
  return {{"rid", rid}, {"event", "Finished"}, {"data", nullptr}};
}

}  // namespace

UpdaterPlugin::UpdaterPlugin(UpdaterOptions options) : updater_(std::move(options)) {}

Result<void> UpdaterPlugin::setup(PluginHost& host) {
  host_ = &host;
  return {};
}

void UpdaterPlugin::commands(CommandTable& table) {
  table.add("check", CommandMode::Async, [this](const Args& args) { return check(args); });
  table.add("download", CommandMode::Async, [this](const Args& args) { return download(args, false); });
  table.add("download_and_install", CommandMode::Async, [this](const Args& args) { return download(args, true); });
  table.add("install", CommandMode::Async, [this](const Args& args) { return install(args); });
}

CommandResult UpdaterPlugin::check(const Args&) {
  TARNEL_TRY(offered, updater_.check());
  if (!offered) return Json(nullptr);
  Json answer = {{"version", offered->version},
                 {"currentVersion", offered->current_version},
                 {"body", offered->notes ? Json(*offered->notes) : Json(nullptr)},
                 {"notes", offered->notes ? Json(*offered->notes) : Json(nullptr)},
                 {"date", offered->date ? Json(*offered->date) : Json(nullptr)},
                 {"rawJson", offered->raw}};
  answer["rid"] = host_->resources().add(std::make_shared<UpdateResource>(std::move(*offered)));
  return answer;
}

CommandResult UpdaterPlugin::download(const Args& args, bool install) {
  TARNEL_TRY(rid, args.u32("rid"));
  auto update = host_->resources().get<UpdateResource>(rid);
  if (!update) return std::unexpected(std::string("update not found"));
  std::lock_guard guard(update->mutex);
  if (!update->verified) {
    auto* host = host_;
    TARNEL_TRY(package, updater_.download(update->info, [host, rid](const DownloadEvent& e) {
      host->events().emit(std::string(kUpdaterProgressEvent), event_json(rid, e));
    }));
    update->verified = std::move(package);
  }
  if (install) {
    if (auto done = updater_.install(*update->verified); !done) return std::unexpected(done.error());
  }
  return Json(nullptr);
}

CommandResult UpdaterPlugin::install(const Args& args) {
  TARNEL_TRY(rid, args.u32("rid"));
  auto update = host_->resources().get<UpdateResource>(rid);
  if (!update) return std::unexpected(std::string("update not found"));
  std::lock_guard guard(update->mutex);
  if (!update->verified) return std::unexpected(std::string("update not downloaded"));
  if (auto done = updater_.install(*update->verified); !done) return std::unexpected(done.error());
  return Json(nullptr);
}

}  // namespace tarnel::shell::plugins
