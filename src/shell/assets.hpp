#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded_assets.hpp"

namespace tarnel::shell {

struct ServedAsset {
  std::string key;           // the entry that was found
  std::string bytes;         // uncompressed
  std::string content_type;
  std::optional<std::string> content_security_policy;  // on HTML pages only
};

// The asset protocol over the embedded front-end files.
class AssetServer {
 public:
  // `policy` is the content-security policy; HTML pages are served with the script hashes added
  // to its script-src directive.
  AssetServer(std::span<const EmbeddedAssetEntry> entries, std::vector<std::string> script_hashes, std::string policy);

  // The lookup order: the key, key + ".html", key + "/index.html", then "/index.html". The query
  // and fragment are not part of `path`. Nothing when no entry fits or the entry cannot be
  // decompressed.
  std::optional<ServedAsset> serve(std::string_view path) const;
  const EmbeddedAssetEntry* find(std::string_view key) const;
  std::string policy_with_hashes() const;

  // The compiled-in table of this executable.
  static std::span<const EmbeddedAssetEntry> embedded();

 private:
  std::span<const EmbeddedAssetEntry> entries_;
  std::vector<std::string> script_hashes_;
  std::string policy_;
};

std::optional<std::string> brotli_decompress(std::span<const unsigned char> packed);
// By extension (html, js, css, ...), else by the content's signature (fonts, images), else
// "application/octet-stream".
std::string content_type_for(std::string_view key, std::string_view bytes);
// `policy` with `hashes` appended to its script-src directive (added when it has none).
std::string add_script_hashes(std::string_view policy, const std::vector<std::string>& hashes);

}  // namespace tarnel::shell
