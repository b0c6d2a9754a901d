#pragma once

// WHATWG URL parsing and serialisation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::url {

struct Url {
  std::string scheme;                   // lower-case, without ':'
  std::string username, password;       // percent-encoded as serialised
  std::optional<std::string> host;      // serialised host: "example.com", "127.0.0.1", "[::1]", "" (file)
  std::optional<std::uint16_t> port;    // absent when none or the scheme's default
  std::string path;                     // serialised path ("/a/b", or the opaque path)
  bool opaque_path = false;
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  std::string href() const;    // the full serialisation
  std::string origin() const;  // "scheme://host[:port]" for special schemes (except file), else "null"
  bool is_special() const;
};

// Parses `input` (UTF-8) against an optional base URL. Absent on failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// `text` with every "%XX" decoded (a userinfo as the parser serialises it); a '%' not followed
// by two hex digits stays.
std::string percent_decode(std::string_view text);

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace tarnel::url
