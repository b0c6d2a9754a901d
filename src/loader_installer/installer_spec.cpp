/*
 * Reads loader installer specs from JSON and derives, from a loader name and two version strings,
 * the bare loader version, the profile id the installer generates and the installer's URL on the
 * official Maven host. Version strings are trimmed of Unicode white space by a small UTF-8 decoder
 * working inward from both ends, then lose at most one known prefix. A URL is built only for
 * "forge" and "neoforge" and only from plain version characters, through maven_path, which turns a
 * coordinate into a repository path.
 */
#include "loader_installer/installer_spec.hpp"

#include <array>
#include <vector>

#include "core/text.hpp"

namespace tarnel::loader_installer {
namespace {

// Decodes the code point at `i` (the text is valid UTF-8 where this is used; an invalid byte
// counts as a one-byte non-space).
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  auto b = static_cast<unsigned char>(text[i]);
  length = 1;
  if (b < 0x80) return b;
  // The lead byte sets the continuation count: 110xxxxx one, 1110xxxx two, 11110xxx three;
  // anything else, such as a stray continuation byte or 0xF8 and up, gives -1.
  int extra = (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
  // A bad lead byte or a sequence cut off by the end of text decodes as U+FFFD with length 1, so
  // callers step a single byte and, since U+FFFD is not white space, stop trimming there.
  if (extra < 0 || i + extra >= text.size()) return 0xFFFD;
  // 0x3F >> extra keeps the lead byte's payload bits: for C3 A9, 0xC3 & 0x1F = 0x03, then (0x03 <<
  // 6) | 0x29 = 0xE9.
  char32_t cp = b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (c & 0x3F);
  }
  length = static_cast<std::size_t>(extra) + 1;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Start of the last code point before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Characters of real Forge and NeoForge (and Minecraft) versions; no "..", nothing empty.
bool is_plain_version(std::string_view v) {
  // "." alone would be a dot segment of the download path, which a URL drops.
  if (v.empty() || v == "." || v.find("..") != std::string_view::npos) return false;
  // Only ASCII letters, digits and . _ + - pass: "47.2.0" does, while "1.20/x" fails on the slash.
  for (char c : v) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' ||
              c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> string_at(const Record& record, std::size_t i) { return record.string(i); }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t length = 1;
    if (!is_white_space(code_point_at(text, start, length))) break;
    start += length;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = previous_start(text, end);
    std::size_t length = 1;
    char32_t c = code_point_at(text, begin, length);
    // Stops when the decoded sequence does not end exactly at end or is not white space; for bytes
    // 61 C2 A0, C2 A0 decodes to U+00A0 and ends at 3, so end drops to 1, leaving "a".
    if (begin + length != end || !is_white_space(c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string_view strip_loader_prefix(std::string_view version, std::string_view loader) {
  std::string prefix = std::string(loader) + "-";
  // Only one prefix comes off: "neoforge-neoforge-1" with loader "neoforge" leaves "neoforge-1".
  if (starts_with(version, prefix)) version.remove_prefix(prefix.size());
  return version;
}

std::string_view strip_forge_version_prefix(std::string_view version, std::string_view minecraft_version) {
  std::string long_prefix = std::string(minecraft_version) + "-forge-";
  std::string short_prefix = std::string(minecraft_version) + "-";
  // The long prefix is tried first, because for "1.20.1-forge-47.2.0" the short one alone would
  // leave "forge-47.2.0".
  if (starts_with(version, long_prefix)) {
    version.remove_prefix(long_prefix.size());
  } else if (starts_with(version, short_prefix)) {
    version.remove_prefix(short_prefix.size());
  }
  return version;
}

std::string bare_loader_version(std::string_view loader, std::string_view minecraft_version,
                                std::string_view loader_version) {
  auto lv = trim_white_space(loader_version);
  if (loader == "neoforge") return std::string(strip_loader_prefix(lv, loader));
  return std::string(strip_forge_version_prefix(lv, minecraft_version));
}

std::string expected_version_id(std::string_view loader, std::string_view minecraft_version,
                                std::string_view loader_version) {
  auto v = bare_loader_version(loader, minecraft_version, loader_version);
  // Neoforge "20.4.80" gives "neoforge-20.4.80"; forge with "1.20.1" and "47.2.0" gives
  // "1.20.1-forge-47.2.0".
  if (loader == "neoforge") return "neoforge-" + v;
  return std::string(trim_white_space(minecraft_version)) + "-forge-" + v;
}

Result<std::string> official_installer_url(std::string_view loader, std::string_view minecraft_version,
                                           std::string_view loader_version) {
  if (loader != "neoforge" && loader != "forge") {
    return std::unexpected("unsupported installer loader: " + echoed(loader));
  }
  auto v = bare_loader_version(loader, minecraft_version, loader_version);
  // The version becomes part of a download path on the official host: only the characters of
  // real versions get there.
  if (!is_plain_version(v)) return std::unexpected("invalid loader version: " + echoed(loader_version));
  if (loader == "neoforge") {
    // "20.4.80" gives the base followed by
    // "/net/neoforged/neoforge/20.4.80/neoforge-20.4.80-installer.jar".
    return std::string(kNeoForgeMavenBase) + "/" + maven_path("net.neoforged:neoforge:" + v + ":installer");
  }
  // The Minecraft version enters the path only for Forge, so only there is it checked.
  auto mc = trim_white_space(minecraft_version);
  if (!is_plain_version(mc)) return std::unexpected("invalid minecraft version: " + echoed(minecraft_version));
  // "1.20.1" and "47.2.0" give the base followed by
  // "/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar".
  return std::string(kForgeMavenBase) + "/" +
         maven_path("net.minecraftforge:forge:" + std::string(mc) + "-" + v + ":installer");
}

std::string maven_path(std::string_view coordinate) {
  std::string_view extension = "jar";
  if (auto at = coordinate.find('@'); at != std::string_view::npos) {
    extension = coordinate.substr(at + 1);
    coordinate = coordinate.substr(0, at);
  }
  std::vector<std::string_view> pieces;
  while (true) {
    auto colon = coordinate.find(':');
    // At the last piece find returns npos and substr takes the rest, so an empty coordinate yields
    // one empty piece and a colon-free one yields a single piece.
    pieces.push_back(coordinate.substr(0, colon));
    if (colon == std::string_view::npos) break;
    coordinate.remove_prefix(colon + 1);
  }
  // Missing pieces read as empty: "g:a" gives "g/a//a-.jar".
  auto piece = [&](std::size_t i) { return i < pieces.size() ? pieces[i] : std::string_view(); };
  std::string group(piece(0));
  for (auto& c : group) {
    if (c == '.') c = '/';
  }
  std::string artifact(piece(1));
  std::string version(piece(2));
  std::string file = artifact + "-" + version;
  if (pieces.size() >= 4) file.append("-").append(piece(3));
  file.append(".").append(extension);
  return group + "/" + artifact + "/" + version + "/" + file;
}

Result<InstallerArtifactDto> read_installer_artifact(const Json& value, const DuplicateKeys& duplicates) {
  // The array form always holds four values (the last may be null).
  if (value.is_array() && value.size() < 4) {
    return std::unexpected("invalid length " + std::to_string(value.size()) +
                           ", expected struct InstallerArtifactDto with 4 elements");
  }
  TARNEL_TRY(record,
             Record::read(value, duplicates, "InstallerArtifactDto", {{"kind"}, {"path"}, {"url"}, {"sha1", true}}));
  InstallerArtifactDto artifact;
  TARNEL_TRY(kind, string_at(record, 0));
  TARNEL_TRY(path, string_at(record, 1));
  TARNEL_TRY(url, string_at(record, 2));
  TARNEL_TRY(sha1, record.optional_string(3));
  artifact.kind = std::move(kind);
  artifact.path = std::move(path);
  artifact.url = std::move(url);
  artifact.sha1 = std::move(sha1);
  return artifact;
}

Result<LoaderInstallerSpecDto> read_loader_installer_spec(const Json& value, const DuplicateKeys& duplicates) {
  // Indices follow this list, loader 0 through profilePath 5, with artifact at 4 read below as a
  // nested record with its own duplicate keys.
  TARNEL_TRY(record, Record::read(value, duplicates, "LoaderInstallerSpecDto",
                                  {{"loader"}, {"minecraftVersion"}, {"loaderVersion"}, {"versionId"}, {"artifact"},
                                   {"profilePath"}}));
  LoaderInstallerSpecDto spec;
  TARNEL_TRY(loader, string_at(record, 0));
  TARNEL_TRY(minecraft_version, string_at(record, 1));
  TARNEL_TRY(loader_version, string_at(record, 2));
  TARNEL_TRY(version_id, string_at(record, 3));
  TARNEL_TRY(artifact, read_installer_artifact(record.at(4), record.duplicates(4)));
  TARNEL_TRY(profile_path, string_at(record, 5));
  spec.loader = std::move(loader);
  spec.minecraft_version = std::move(minecraft_version);
  spec.loader_version = std::move(loader_version);
  spec.version_id = std::move(version_id);
  spec.artifact = std::move(artifact);
  spec.profile_path = std::move(profile_path);
  return spec;
}

}  // namespace tarnel::loader_installer
