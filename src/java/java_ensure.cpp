/*
 * Finds a Java of a given major, either on the system or as a runtime the launcher installs.
 * java_ensure picks system_java or managed_java. system_java probes $JAVA_HOME/bin/java, then java
 * from the program search path. managed_java holds a per-major mutex, reuses
 * <data>/runtimes/<major> when its java probes right, and otherwise calls install_runtime.
 * install_runtime queries Adoptium, downloads the first package into memory, checks its SHA-256,
 * unpacks it into <major>.tmp and renames that into place.
 */
#include "java/java_ensure.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "config/data_dir.hpp"
#include "core/digest.hpp"
#include "core/utf8.hpp"
#include "java/probe.hpp"
#include "java/unpack.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnel::java {
namespace {

// Read from an Adoptium asset's binary.package. The checksum and size may be missing.
struct AdoptiumPackage {
  std::optional<std::string> checksum;
  std::string link;
  std::string name;
  std::optional<std::uint64_t> size;
};

// The major appears twice: 17 gives "No Java 17 found on this system..." and "...install a JDK
// 17...".
std::string no_system_java_message(std::uint32_t major) {
  std::string m = std::to_string(major);
  return "No Java " + m +
         " found on this system. Switch the Java runtime to \xe2\x80\x9c" "Bundled\xe2\x80\x9d in Settings to download "
         "one automatically, or install a JDK " +
         m + " (e.g. Eclipse Temurin) / set JAVA_HOME.";
}

std::optional<std::filesystem::path> java_home_candidate(const std::optional<std::string>& home) {
  // An empty JAVA_HOME is unset, never the current folder.
  if (!home || home->empty()) return std::nullopt;
  const std::string& text = *home;
  if (!is_valid_utf8(text)) return std::nullopt;
  // The result is not checked for existence here. The probe decides whether it runs.
  return std::filesystem::absolute(std::filesystem::path(text) / "bin" / std::string(java_program_name));
}

// Candidates are probed in order, and the first whose reported major equals `major` wins. Each
// candidate is run once per call.
Result<std::string> system_java(std::uint32_t major, const JavaSearch& search) {
  std::vector<std::filesystem::path> candidates;
  if (auto home = java_home_candidate(search.java_home)) candidates.push_back(*home);
  // The bare name is answered as the path the search found, so every user can run it as given.
  if (auto found = platform::find_program(std::string(java_program_name)))
    candidates.push_back(std::filesystem::absolute(*found));
  for (const auto& candidate : candidates) {
    if (probe_java_major(candidate, major)) return platform::path_to_display_text(candidate);
  }
  return std::unexpected(no_system_java_message(major));
}

// Each nesting level (asset, binary, package) gets the duplicate-key data of its own node.
Result<AdoptiumPackage> read_package(const Json& asset, const DuplicateKeys& duplicates) {
  TARNEL_TRY(asset_record, Record::read(asset, duplicates, "AdoptiumAsset", {{"binary"}}));
  TARNEL_TRY(binary_record,
             Record::read(asset_record.at(0), asset_record.duplicates(0), "AdoptiumBinary", {{"package"}}));
  TARNEL_TRY(package_record,
             Record::read(binary_record.at(0), binary_record.duplicates(0), "AdoptiumPackage",
                          {{"checksum", true}, {"link"}, {"name"}, {"size", true}}));
  TARNEL_TRY(checksum, package_record.optional_string(0));
  TARNEL_TRY(link, package_record.string(1));
  TARNEL_TRY(name, package_record.string(2));
  std::optional<std::uint64_t> size;  // a size that is no whole number leaves it unknown
  // A missing or unreadable size leaves the download's length unchecked instead of failing the
  // package.
  if (auto bytes = package_record.u64(3)) size = *bytes;
  return AdoptiumPackage{std::move(checksum), std::move(link), std::move(name), size};
}

// The body must be a JSON array. One malformed element fails the whole listing, and an empty array
// gives an empty vector.
Result<std::vector<AdoptiumPackage>> parse_assets(const std::string& body) {
  TARNEL_TRY(parsed, parse_json_with_duplicates(body));
  const Json& document = parsed.value;
  if (!document.is_array())
    return std::unexpected("invalid type: " + describe_json_value(document) + ", expected a sequence");
  std::vector<AdoptiumPackage> packages;
  for (std::size_t i = 0; i < document.size(); ++i) {
    TARNEL_TRY(package, read_package(document[i], parsed.duplicates.element(i)));
    packages.push_back(std::move(package));
  }
  return packages;
}

// GET into memory; `send_error` names a failure before the final head, `read_error` one after.
// A body that grows past `known_size` fails at once.
Result<std::string> fetch_body(http::Client& http, const std::string& url, const std::string& send_error,
                               const std::string& read_error, std::optional<std::uint64_t> known_size = {}) {
  // on_head records that the response head arrived, so a later failure is reported with
  // `read_error` rather than `send_error`.
  bool head_seen = false;
  http::Request request{
      .url = url, .on_head = [&](long, const http::Headers&) { return head_seen = true; }, .known_size = known_size};
  auto response = http.send(request);
  if (!response) return std::unexpected((head_seen ? read_error : send_error) + ": " + response.error());
  return std::move(response->body);
}

// One mutex per major is created on first request and never removed. unique_ptr keeps its address
// stable while the map grows, so the returned reference stays valid. Calls for 17 share a mutex,
// while 17 and 21 can run at once.
std::mutex& major_lock(std::uint32_t major) {
  static std::mutex guard;
  static std::map<std::uint32_t, std::unique_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  auto& slot = locks[major];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

Result<std::string> install_runtime(http::Client& http, std::uint32_t major, const std::filesystem::path& runtimes,
                                    const std::filesystem::path& final_dir) {
  std::string m = std::to_string(major);
  std::string query(adoptium_origin);
  query.append("/v3/assets/latest/").append(m).append("/hotspot?image_type=jre&os=").append(adoptium_os());
  query.append("&architecture=").append(adoptium_architecture()).append("&vendor=eclipse");
  TARNEL_TRY(listing, fetch_body(http, query, "query Adoptium", "read Adoptium response"));
  auto packages = parse_assets(listing);
  if (!packages) return std::unexpected("parse Adoptium response: " + packages.error());
  if (packages->empty()) return std::unexpected("no Adoptium JRE " + m + " for this platform");
  const AdoptiumPackage& package = packages->front();

  TARNEL_TRY(archive, fetch_body(http, package.link, "download Java", "read Java download", package.size));
  // A package without a checksum is refused, exactly as one whose digest differs.
  if (!package.checksum || !digest_matches(sha256_hex(archive), *package.checksum))
    return std::unexpected(std::string("downloaded Java failed checksum verification"));

  // Any name not ending in ".zip" is unpacked as tar.gz.
  bool is_zip = package.name.size() >= 4 && package.name.ends_with(".zip");
  // For major 17 this is runtimes/17.tmp, beside the final runtimes/17. unpack_runtime_archive
  // empties and recreates it first.
  auto temp = runtimes / (m + ".tmp");
  Result<void> unpacked;
  try {
    unpacked = unpack_runtime_archive(temp, archive, is_zip);
  } catch (const std::exception& e) {
    unpacked = std::unexpected(std::string("extract task: ") + e.what());
  }
  // Frees the whole downloaded archive before the install continues.
  archive.clear();
  archive.shrink_to_fit();
  // What is not a runtime never takes the runtime's place, nor stays behind as a half of one.
  if (unpacked && !find_java_binary(temp)) unpacked = std::unexpected(std::string("no java binary in the downloaded runtime"));
  std::error_code error;
  if (!unpacked) {
    std::filesystem::remove_all(temp, error);
    return std::unexpected(unpacked.error());
  }

  // Any earlier runtime is removed, with its errors ignored, so the rename has a free target.
  std::filesystem::remove_all(final_dir, error);
  error.clear();
  std::filesystem::create_directories(runtimes, error);
  if (error) return std::unexpected("create runtimes dir: " + platform::os_error_text(error.value()));
  std::filesystem::rename(temp, final_dir, error);
  if (error) return std::unexpected("install runtime: " + platform::os_error_text(error.value()));

  // The binary is searched again after the rename. A wrong major here leaves the new runtime
  // installed, and the next call's probe sees the mismatch and reinstalls.
  auto found = find_java_binary(final_dir);
  if (!found) return std::unexpected(std::string("no java binary in the downloaded runtime"));  // taken away meanwhile
  if (!probe_java_major(*found, major)) return std::unexpected("downloaded Java is not version " + m);
  return platform::path_to_display_text(*found);
}

// A data folder that is not set fails before any lock is taken.
Result<std::string> managed_java(http::Client& http, const config::DataDir& data_dir, std::uint32_t major) {
  TARNEL_TRY(data, data_dir.folder);
  auto runtimes = std::filesystem::absolute(data / "runtimes");
  auto final_dir = runtimes / std::to_string(major);
  // The lock spans both the check and the install, so a waiting caller finds the finished runtime
  // and does not download again.
  std::lock_guard lock(major_lock(major));
  if (auto found = find_java_binary(final_dir); found && probe_java_major(*found, major))
    return platform::path_to_display_text(*found);
  return install_runtime(http, major, runtimes, final_dir);
}

}  // namespace

// Chosen when compiling. Every build that is neither Windows nor Apple reports "linux".
std::string adoptium_os() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "mac";
#else
  return "linux";
#endif
}

// Every build that is not aarch64 reports "x64".
std::string adoptium_architecture() {
#if defined(__aarch64__)
  return "aarch64";
#else
  return "x64";
#endif
}

Result<std::string> java_ensure(http::Client& http, std::uint32_t major, bool prefer_bundled,
                                const JavaSearch& search, const config::DataDir& data) {
  return prefer_bundled ? managed_java(http, data, major) : system_java(major, search);
}

}  // namespace tarnel::java
