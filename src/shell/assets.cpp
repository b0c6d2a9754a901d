/*
 * Serves the compiled-in, Brotli-compressed front-end files by path. AssetServer::serve normalizes
 * the path and tries a fixed list of candidate keys with find. The first hit is decompressed by
 * brotli_decompress and labelled by content_type_for. HTML responses also carry the
 * content-security policy from add_script_hashes. The server keeps only a span over its entries,
 * so that table must outlive it.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace tarnel::shell {

AssetServer::AssetServer(std::span<const EmbeddedAssetEntry> entries, std::vector<std::string> script_hashes,
                         std::string policy)
    : entries_(entries), script_hashes_(std::move(script_hashes)), policy_(std::move(policy)) {}

std::span<const EmbeddedAssetEntry> AssetServer::embedded() { return {kEmbeddedAssets, kEmbeddedAssetCount}; }

// This is a linear scan in table order. With duplicate keys the first entry wins, and a miss gives
// null.
const EmbeddedAssetEntry* AssetServer::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

std::string AssetServer::policy_with_hashes() const { return add_script_hashes(policy_, script_hashes_); }

std::optional<ServedAsset> AssetServer::serve(std::string_view path) const {
  std::string key(path);
  // A leading slash is added when missing, so "app.js" becomes "/app.js" and "" becomes "/".
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  // For "/docs" the tries are "/docs", "/docs.html", "/docs/index.html", then "/index.html", so
  // any unmatched path falls back to the index page.
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    const EmbeddedAssetEntry* entry = find(candidate);
    if (entry == nullptr) continue;
    auto bytes = brotli_decompress({entry->data, entry->size});
    // A hit that fails to decompress ends the lookup with nothing, and later candidates are not
    // tried.
    if (!bytes) return std::nullopt;
    ServedAsset asset{candidate, std::move(*bytes), {}, std::nullopt};
    asset.content_type = content_type_for(asset.key, asset.bytes);
    // The type comes from the matched key, so the index fallback is typed text/html and gets the
    // policy. Only the extension table ever yields text/html.
    if (asset.content_type == "text/html") asset.content_security_policy = policy_with_hashes();
    return asset;
  }
  return std::nullopt;
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> packed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  const uint8_t* next_in = packed.data();
  size_t available_in = packed.size();
  std::array<uint8_t, 64 * 1024> buffer;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each pass gives the decoder a fresh 64 KiB window and appends what it wrote. The loop stops on
  // success, on a need for more input (a truncated stream) or on an error.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = buffer.data();
    size_t available_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left after the end of the Brotli stream also count as failure.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> by_extension{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"bin", "application/octet-stream"},
      {"csv", "text/csv"},
      {"ico", "image/vnd.microsoft.icon"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  }};
  // Only the part after the last slash is searched for a dot, so "/a.b/readme" has no extension
  // and "/js/app.min.js" yields "js". Matching is case-sensitive.
  auto slash = key.rfind('/');
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto extension = name.substr(dot + 1);
    for (const auto& [ext, type] : by_extension) {
      if (ext == extension) return std::string(type);
    }
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> by_signature{{
      {"wOFF", "application/font-woff"},
      {"wOF2", "application/font-woff"},
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF8", "image/gif"},
      {"<svg", "image/svg+xml"},
  }};
  // Without a known extension the leading bytes decide, and the first listed signature that
  // matches wins.
  for (const auto& [signature, type] : by_signature) {
    if (bytes.starts_with(signature)) return std::string(type);
  }
  // WebP needs "RIFF" at the start and its form type at bytes 8 to 11, hence the 12-byte minimum.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return "application/octet-stream";
}

std::string add_script_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  if (hashes.empty()) return std::string(policy);
  std::string extra;
  for (const auto& hash : hashes) extra += " " + hash;
  std::string out;
  bool found = false;
  std::size_t start = 0;
  // The policy is split on ';' and rebuilt with each directive's spacing kept. The "<=" lets a
  // trailing ';' survive: "a;" gives "a", then ';', then an empty last piece.
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string directive(policy.substr(start, end - start));
    auto first = directive.find_first_not_of(' ');
    // Only the first directive that begins "script-src " after its leading spaces gets the hashes.
    // For example, "default-src 'self'; script-src 'self'" with 'sha256-A' becomes "default-src
    // 'self'; script-src 'self' 'sha256-A'".
    if (!found && first != std::string::npos && directive.compare(first, 11, "script-src ") == 0) {
      directive += extra;
      found = true;
    }
    out += directive;
    if (end == policy.size()) break;
    out += ';';
    start = end + 1;
  }
  // A policy with no script-src gains one allowing 'self' plus the hashes. It is joined with "; "
  // unless the policy was empty.
  if (!found) out += (out.empty() ? "script-src 'self'" : "; script-src 'self'") + extra;
  return out;
}

}  // namespace tarnel::shell
