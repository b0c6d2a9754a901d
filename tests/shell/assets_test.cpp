/*
 * Tests AssetServer, which serves Brotli-compressed entries from a table by request path, along
 * with content_type_for and add_script_hashes, and checks the table embedded in this build. serve
 * maps a path to a key, decompresses that entry, picks a content type and gives the page a
 * Content-Security-Policy with the server's script hashes added. The Table helper builds test
 * tables from plain text, and the last two tests check the embedded table's contents and its
 * script hash.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <regex>
#include <set>

#include "shell/assets.hpp"

namespace tarnel::shell {
namespace {

// Compresses at quality 5 with the default window; the buffer is the library's maximum plus 16
// bytes, and size comes back as the bytes actually written, which the string is cut to.
std::string compress(const std::string& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Owns the compressed bytes that entries point into, so a Table must outlive any AssetServer built
// from its entries.
struct Table {
  std::vector<std::string> keys;
  std::vector<std::string> packed;
  std::vector<EmbeddedAssetEntry> entries;

  Table(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [key, data] : files) {
      keys.push_back(key);
      packed.push_back(compress(data));
    }
    // Entries are built only after every string is in packed, because a later push_back could
    // reallocate the vector and move short strings, leaving earlier pointers dangling.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      entries.push_back({keys[i], reinterpret_cast<const unsigned char*>(packed[i].data()), packed[i].size()});
    }
  }
};

const std::string kPolicy = "default-src 'self'; script-src 'self'; object-src 'none'";

TEST(AssetServer, FindsEntriesInTheLookupOrder) {
  Table table({{"/index.html", "<html>page</html>"},
               {"/about.html", "<html>about</html>"},
               {"/docs/index.html", "<html>docs</html>"},
               {"/assets/index-abc.js", "console.log(1)"},
               {"/assets/app.css", "body{}"}});
  AssetServer server(table.entries, {"'sha256-abc'"}, kPolicy);
  struct Case {
    std::string path, key;
  };
  // The cases show the lookup order: the key as given, with a leading '/' added, with ".html"
  // appended, then with "/index.html" appended for a folder, and otherwise the page;
  // "/assets/index-abc" gets the page, not the script, because ".js" is never appended.
  for (const auto& c : std::vector<Case>{{"/", "/index.html"},
                                         {"", "/index.html"},
                                         {"index.html", "/index.html"},
                                         {"/index", "/index.html"},
                                         {"/about", "/about.html"},
                                         {"/docs", "/docs/index.html"},
                                         {"/assets/index-abc.js", "/assets/index-abc.js"},
                                         {"/assets/index-abc", "/index.html"},
                                         {"/no/such/thing.png", "/index.html"}}) {
    auto asset = server.serve(c.path);
    ASSERT_TRUE(asset) << c.path;
    EXPECT_EQ(asset->key, c.key) << c.path;
  }
  auto page = server.serve("/");
  EXPECT_EQ(page->bytes, "<html>page</html>");
  EXPECT_EQ(page->content_type, "text/html");
  // Only the page carries a policy, with the server's hashes appended to script-src; other assets
  // get none.
  EXPECT_EQ(page->content_security_policy, "default-src 'self'; script-src 'self' 'sha256-abc'; object-src 'none'");
  auto script = server.serve("/assets/index-abc.js");
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_FALSE(script->content_security_policy);
  EXPECT_EQ(server.serve("/assets/app.css")->content_type, "text/css");
}

TEST(AssetServer, NothingWithoutAPageOrForDataThatDoesNotDecompress) {
  // With no "/index.html" entry an unknown path has nothing to fall back to, so serve gives
  // nothing.
  Table table(std::vector<std::pair<std::string, std::string>>{{"/a.js", "x"}});
  EXPECT_FALSE(AssetServer(table.entries, {}, kPolicy).serve("/b.js"));
  // These bytes do not decompress, so even a matching key gives nothing rather than partial data.
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00};
  std::vector<EmbeddedAssetEntry> broken{{"/index.html", junk, sizeof junk}};
  EXPECT_FALSE(AssetServer(broken, {}, kPolicy).serve("/"));
}

TEST(ContentTypes, ByExtensionThenBySignature) {
  struct Case {
    std::string key, bytes, type;
  };
  // The extension decides first, taken only from the last path component, so "/dir.js/file" has
  // none; font files and the signature case map as listed, and anything else is
  // application/octet-stream.
  for (const auto& c : std::vector<Case>{
           {"/a.html", "", "text/html"},
           {"/a.mjs", "", "text/javascript"},
           {"/a.json", "", "application/json"},
           {"/a.svg", "", "image/svg+xml"},
           {"/f/font-latin-400.woff2", "wOF2....", "application/font-woff"},
           {"/f/font-latin-400.woff", "wOFF....", "application/font-woff"},
           {"/logo.png", std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
           {"/blob", "plain bytes", "application/octet-stream"},
           {"/dir.js/file", "", "application/octet-stream"},
       }) {
    EXPECT_EQ(content_type_for(c.key, c.bytes), c.type) << c.key;
  }
}

TEST(ScriptHashes, AreAddedToScriptSrcOnly) {
  // Hashes follow the existing sources of script-src; when only script-src-elem is present, a new
  // script-src directive holding 'self' and the hashes is appended; an empty list leaves the
  // policy unchanged.
  EXPECT_EQ(add_script_hashes("default-src 'self'; script-src 'self'", {"'sha256-a'", "'sha256-b'"}),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'");
  EXPECT_EQ(add_script_hashes("default-src 'self'; script-src-elem 'self'", {"'sha256-a'"}),
            "default-src 'self'; script-src-elem 'self'; script-src 'self' 'sha256-a'");
  EXPECT_EQ(add_script_hashes(kPolicy, {}), kPolicy);
}

// The table compiled into this build: every entry decompresses, and the policy's hash is the
// SHA-256 of the script the page loads (the boot script, which imports the page's script).
TEST(EmbeddedTable, EveryEntryDecompressesAndTheHashMatchesTheScriptThePageLoads) {
  auto entries = AssetServer::embedded();
  ASSERT_FALSE(entries.empty());
  AssetServer server(entries, {}, kPolicy);
  std::string page;
  for (const auto& entry : entries) {
    auto bytes = brotli_decompress({entry.data, entry.size});
    ASSERT_TRUE(bytes) << entry.key;
    if (entry.key == "/index.html") page = *bytes;
  }
  ASSERT_FALSE(page.empty());
  // Finds the first src=" after the module script marker; the key starts 5 characters later, past
  // src=", and runs to the closing quote.
  auto src = page.find("src=\"", page.find("type=\"module\""));
  ASSERT_NE(src, std::string::npos);
  std::string key = page.substr(src + 5, page.find('"', src + 5) - src - 5);
  auto script = server.serve(key);
  ASSERT_TRUE(script);
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(script->bytes.data(), script->bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[64] = {};
  // 32 digest bytes encode to 44 Base64 characters plus a terminating zero, which fits in the
  // 64-byte buffer.
  EVP_EncodeBlock(base64, digest, 32);
  EXPECT_EQ(kMainScriptHash, "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'");
}

// The table holds the page, its boot script and one script, one style sheet, the globe's map and
// every face of the two typefaces in both formats, each served with its content type.
TEST(EmbeddedTable, HoldsThePageItsBootScriptOneScriptOneStyleSheetTheMapAndTheThirtySixFonts) {
  auto entries = AssetServer::embedded();
  AssetServer server(entries, {}, kPolicy);
  // Each family splits at its last '-' into name and weight, so family "n-400" with subset "latin"
  // and format "woff2" gives "n-latin-400-normal.woff2"; 6 families, 3 subsets and 2 formats give
  // 36 names.
  std::set<std::string> expected_fonts;
  for (std::string family : {"bricolage-grotesque-400", "bricolage-grotesque-500", "bricolage-grotesque-600",
                             "bricolage-grotesque-700", "space-mono-400", "space-mono-700"}) {
    auto weight_at = family.rfind('-');
    for (std::string subset : {"latin", "latin-ext", "vietnamese"}) {
      for (std::string format : {"woff2", "woff"}) {
        expected_fonts.insert(family.substr(0, weight_at) + "-" + subset + family.substr(weight_at) + "-normal." +
                              format);
      }
    }
  }
  // A key is "/assets/", a name, '-', eight characters from [A-Za-z0-9_-], then an extension;
  // group 1 is the name and group 2 the extension.
  const std::regex hashed(R"(/assets/(.+)-[A-Za-z0-9_-]{8}\.([a-z0-9]+))");
  std::map<std::string, int> kinds;
  std::set<std::string> fonts;
  for (const auto& entry : entries) {
    std::string key(entry.key);
    auto served = server.serve(key);
    ASSERT_TRUE(served) << key;
    EXPECT_EQ(served->key, key);
    std::smatch match;
    if (key == "/index.html") {
      EXPECT_EQ(served->content_type, "text/html");
      ++kinds["page"];
    } else if (!std::regex_match(key, match, hashed)) {
      ADD_FAILURE() << "unexpected file " << key;
    } else if (match[1] == "boot" && match[2] == "js") {
      EXPECT_EQ(served->content_type, "text/javascript");
      ++kinds["boot script"];
    } else if (match[1] == "index" && match[2] == "js") {
      EXPECT_EQ(served->content_type, "text/javascript");
      ++kinds["script"];
    } else if (match[1] == "index" && match[2] == "css") {
      EXPECT_EQ(served->content_type, "text/css");
      ++kinds["style sheet"];
    } else if (match[1] == "countries-110m" && match[2] == "json") {
      EXPECT_EQ(served->content_type, "application/json");
      ++kinds["map"];
    } else {
      EXPECT_EQ(served->content_type, "application/font-woff") << key;
      fonts.insert(match[1].str() + "." + match[2].str());
    }
  }
  // 41 entries: the page, the boot script, the script, the style sheet and the map make 5, plus
  // the 36 font files.
  EXPECT_EQ(entries.size(), 41u);
  EXPECT_EQ(kinds, (std::map<std::string, int>{
                       {"page", 1}, {"boot script", 1}, {"script", 1}, {"style sheet", 1}, {"map", 1}}));
  EXPECT_EQ(fonts, expected_fonts);
}

}  // namespace
}  // namespace tarnel::shell
