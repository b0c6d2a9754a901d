/*
 * Keeps one game options file shared across instances and seeds a server list. game_options_sync
 * finds the most recently modified file among the data folder's game-options.txt and each
 * instance's options.txt. It copies that file into the loadout's instance and back to
 * game-options.txt, skipping each copy whose destination is not older. A settings value
 * syncGameOptions of false turns the sync off. server_list_seed writes a servers.dat in NBT,
 * holding one named server, but only when no list exists yet; nbt_string encodes its text as a
 * big-endian 16-bit length followed by Java's modified UTF-8.
 */
#include "instance/game_options.hpp"

#include <vector>

#include "config/data_dir.hpp"
#include "config/instance_lock.hpp"
#include "config/json_document.hpp"
#include "instance/fetch.hpp"
#include "config/instance_paths.hpp"
#include "platform/paths.hpp"

namespace tarnel::instance {
namespace {


// Any failure to read the settings (missing, unreadable, not JSON, not a file) reads as none.
bool sync_disabled_by_settings(const config::DataDir& data) {
  auto path = config::settings_file_path(data);
  if (!path) return false;
  auto document = config::read_json_document(*path, "settings");
  if (!document || !document->is_object()) return false;
  auto member = document->find("syncGameOptions");
  // Only an explicit boolean false turns sync off: a missing key, true, or a non-boolean value
  // leaves it on.
  return member != document->end() && member->is_boolean() && !member->get<bool>();
}

// UTF-16 code units of valid UTF-8 text.
std::vector<char16_t> utf16_units(std::string_view utf8) {
  std::vector<char16_t> units;
  for (size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    size_t length = 1;
    if (byte < 0x80) {
      cp = byte;
    } else if ((byte & 0xe0) == 0xc0) {
      cp = byte & 0x1f;
      length = 2;
    } else if ((byte & 0xf0) == 0xe0) {
      cp = byte & 0x0f;
      length = 3;
    } else {
      cp = byte & 0x07;
      length = 4;
    }
    // Each continuation byte adds its low six bits. The bound on i + k decodes a sequence cut
    // short at the end from the bytes present, without reading past them.
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3f);
    i += length;
    // Example: U+1F600 gives 0xF600 after the subtraction, so the high unit is 0xD800 + 0x3D =
    // 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      units.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
  }
  return units;
}

// Writes the low 16 bits big-endian, high byte first.
void append_u16(std::string& out, unsigned value) {
  out += static_cast<char>((value >> 8) & 0xff);
  out += static_cast<char>(value & 0xff);
}

}  // namespace

std::optional<std::filesystem::file_time_type> file_modified_time(const std::filesystem::path& path) {
  std::error_code error;
  // Only regular files count: a missing path, a folder, or a probe error all read as having no
  // time.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  auto time = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return time;
}

Result<void> copy_if_newer(const std::filesystem::path& source, const std::filesystem::path& destination) {
  // This happens when the newest candidate is game-options.txt itself, at the second copy in
  // game_options_sync.
  if (source == destination) return {};
  auto source_time = file_modified_time(source);
  if (!source_time) return {};
  auto destination_time = file_modified_time(destination);
  // An equal time also skips the copy, so files that are already synced are not copied again.
  if (destination_time && *destination_time >= *source_time) return {};
  std::error_code error;
  std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing, error);
  if (error)
    return std::unexpected("copy " + source.string() + " -> " + destination.string() + ": " + config::error_text(error));
  // The copy takes the source's time, so the next sync sees both files as equal and copies neither
  // way. A failure here is not reported.
  std::filesystem::last_write_time(destination, *source_time, error);  // the access time stays
  return {};
}

Result<void> game_options_sync(const config::DataDir& data_dir, const std::string& loadout_id) {
  if (sync_disabled_by_settings(data_dir)) return {};
  TARNEL_TRY(data, data_dir.folder);
  TARNEL_TRY(dir, config::ensure_instance_dir(data_dir, loadout_id));
  TARNEL_TRY_VOID(config::refuse_beside_game(dir));

  std::vector<std::filesystem::path> candidates{data / "game-options.txt"};
  std::error_code error;
  for (std::filesystem::directory_iterator it(data / "instances", error), end; !error && it != end;
       it.increment(error)) {
    // This includes the loadout's own instance. Entries that are not folders, or that have no
    // options.txt, drop out below because they have no time.
    candidates.push_back(it->path() / "options.txt");
  }

  std::optional<std::filesystem::path> best;
  std::filesystem::file_time_type best_time{};
  for (const auto& candidate : candidates) {
    auto time = file_modified_time(candidate);
    if (!time) continue;
    // Using >= lets a later candidate win a tie, so an instance's options.txt beats a
    // game-options.txt with the same time.
    if (!best || *time >= best_time) {
      best = candidate;
      best_time = *time;
    }
  }
  if (!best) return {};
  // The instance is written first; if that copy fails, the shared file is left unchanged.
  TARNEL_TRY_VOID(copy_if_newer(*best, dir / "options.txt"));
  return copy_if_newer(*best, data / "game-options.txt");
}

std::string nbt_string(std::string_view utf8) {
  std::string encoded;
  for (char16_t unit : utf16_units(utf8)) {
    std::string bytes;
    // Unit 0 falls to the two-byte branch (0xC0 0x80), so the encoded text never holds a NUL byte.
    // Each surrogate half takes three bytes of its own.
    if (unit >= 0x01 && unit <= 0x7f) {
      bytes += static_cast<char>(unit);
    } else if (unit <= 0x7ff) {
      bytes += static_cast<char>(0xc0 | (unit >> 6));
      bytes += static_cast<char>(0x80 | (unit & 0x3f));
    } else {
      bytes += static_cast<char>(0xe0 | (unit >> 12));
      bytes += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
      bytes += static_cast<char>(0x80 | (unit & 0x3f));
    }
    // 65535 is the most the 16-bit length can state. The text is cut before the first unit whose
    // bytes would pass it, never in the middle of one unit's bytes.
    if (encoded.size() + bytes.size() > 65535) break;
    encoded += bytes;
  }
  std::string out;
  append_u16(out, static_cast<unsigned>(encoded.size()));
  return out + encoded;
}

std::string servers_dat_bytes(std::string_view name, std::string_view address) {
  std::string out;
  // A root compound with an empty name holds the list "servers" (tag 9) of compounds (tag 10) with
  // count 1. That one compound has the string (tag 8) fields name and ip. The two final zero bytes
  // end that compound and the root.
  out += '\x0a';
  append_u16(out, 0);
  out += '\x09';
  out += nbt_string("servers");
  out += '\x0a';
  out += std::string("\x00\x00\x00\x01", 4);
  out += '\x08';
  out += nbt_string("name");
  out += nbt_string(name);
  out += '\x08';
  out += nbt_string("ip");
  out += nbt_string(address);
  out += '\x00';
  out += '\x00';
  return out;
}

Result<void> server_list_seed(const config::DataDir& data, const std::string& loadout_id, const std::string& name,
                              const std::string& address) {
  TARNEL_TRY(dir, config::ensure_instance_dir(data, loadout_id));
  TARNEL_TRY_VOID(config::refuse_beside_game(dir));
  auto file = dir / "servers.dat";
  std::error_code error;
  // An existing list is never replaced. A probe error reads as absent, and the write goes ahead.
  if (std::filesystem::exists(file, error)) return {};
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected("create " + dir.string() + ": " + config::error_text(error));
  // Written whole or not at all: a cut-off file would stay, since an existing list is kept.
  auto written = config::write_file_atomically(file, servers_dat_bytes(name, address));
  if (!written) return std::unexpected("write " + file.string() + ": " + written.error());
  return {};
}

}  // namespace tarnel::instance
