#pragma once
#include <cstddef>
#include <string_view>

namespace tarnel::shell {

// One file of the front-end build, Brotli-compressed, keyed by its "/"-prefixed path.
struct EmbeddedAssetEntry {
  std::string_view key;
  const unsigned char* data;
  std::size_t size;
};

// Generated at build time from the front-end build folder.
extern const EmbeddedAssetEntry kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;
// "'sha256-<base64>'" of the main script's uncompressed bytes; empty when there is none.
extern const std::string_view kMainScriptHash;

}  // namespace tarnel::shell
