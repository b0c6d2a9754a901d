/*
 * Parses URL strings into Url values with a single-pass state machine in the manner of the WHATWG
 * URL parser, optionally relative to a base URL, and serialises them back through href and origin.
 * preprocess first repairs the input to valid UTF-8 and strips whitespace. Parser then walks the
 * input one byte at a time, each State either consuming the current byte or moving the cursor so
 * another state re-reads it. It builds a Record whose path is a list of segments, so dot segments
 * can pop entries. run joins that Record back into a Url, a base Url is split into a Record the
 * same way, and a failing step makes parse return nothing.
 */
#include "url/url.hpp"

#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "url/url_host.hpp"
#include "url/url_text.hpp"

namespace tarnel::url {
namespace {

using detail::ascii_lower;
using detail::is_alpha;
using detail::is_digit;
using detail::percent_encode_byte;
using detail::EncodeSet;

// Passed to step once the cursor is past the last byte, so states can close the component they are
// building.
constexpr int kEof = -1;

// Comparisons are exact; the parser lowercases schemes before they are tested.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The URL while it is being parsed: the path as its list of segments.
struct Record {
  std::string scheme;
  std::string username, password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> segments;
  std::string opaque;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const { return is_special_scheme(scheme); }
};

// "/a/b" gives ["a","b"], "/" gives one empty segment, and "" gives none; url_of rebuilds the same
// text from them.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> segments;
  if (path.empty()) return segments;
  std::size_t start = path[0] == '/' ? 1 : 0;  // a serialised list path begins with '/'
  while (true) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      segments.push_back(path.substr(start));
      break;
    }
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

// The reverse of url_of, used to turn a base Url into a Record.
Record record_of(const Url& url) {
  Record r;
  r.scheme = url.scheme;
  r.username = url.username;
  r.password = url.password;
  r.host = url.host;
  r.port = url.port;
  r.opaque_path = url.opaque_path;
  if (url.opaque_path) {
    r.opaque = url.path;
  } else {
    r.segments = split_path(url.path);
  }
  r.query = url.query;
  r.fragment = url.fragment;
  return r;
}

Url url_of(Record&& r) {
  Url url;
  url.scheme = std::move(r.scheme);
  url.username = std::move(r.username);
  url.password = std::move(r.password);
  url.host = std::move(r.host);
  url.port = r.port;
  url.opaque_path = r.opaque_path;
  if (r.opaque_path) {
    url.path = std::move(r.opaque);
  } else {
    // Each segment gets a leading slash, so [] gives "" and ["a",""] gives "/a/".
    for (const auto& segment : r.segments) {
      url.path += '/';
      url.path += segment;
    }
  }
  url.query = std::move(r.query);
  url.fragment = std::move(r.fragment);
  return url;
}

// '|' is accepted as a legacy form of ':', as in "C|"; the normalised test below takes only ':'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// The two letters count as a drive only when the text ends there or a separator follows: "c:/x"
// does, "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
  // Segments are tested after path encoding, which leaves '%' alone, so "%2E" and "%2e" both count
  // as dots.
  return s == "." || ascii_lower(s) == "%2e";
}

bool is_double_dot(std::string_view s) {
  std::string lower = ascii_lower(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Drops the last segment, except that a file URL keeps a lone drive letter such as "C:", so ".."
// cannot climb above the drive.
void shorten_path(Record& r) {
  if (r.scheme == "file" && r.segments.size() == 1 &&
      is_normalized_windows_drive_letter(r.segments[0])) {
    return;
  }
  if (!r.segments.empty()) r.segments.pop_back();
}

// Tabs and newlines go anywhere; C0 controls and spaces go at both ends.
std::string preprocess(std::string_view raw) {
  std::string valid = detail::replace_invalid_utf8(raw);
  // Every byte up to 0x20 counts as trimmable at the ends; tabs, newlines and carriage returns
  // inside are dropped afterwards.
  std::size_t begin = 0, end = valid.size();
  while (begin < end && static_cast<unsigned char>(valid[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(valid[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char c = valid[i];
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

class Parser {
 public:
  // The base is copied into a Record so the relative states can take its segments and authority
  // directly.
  Parser(std::string input, const Url* base) : in_(std::move(input)) {
    if (base) base_ = record_of(*base);
  }

  // A step may move p_ back to have the current byte re-read in a new state, or forward to skip a
  // byte it has already peeked at; the loop's ++p_ then advances. A state that moves back on kEof
  // sees it again in its next state, and the loop stops only after a step leaves p_ at or past the
  // end.
  std::optional<Url> run() {
    for (;; ++p_) {
      int c = at(p_);
      if (!step(c)) return std::nullopt;
      if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
    }
    return url_of(std::move(url_));
  }

 private:
  // Positions outside the input, including -1 after a restart, read as kEof.
  int at(std::ptrdiff_t i) const {
    if (i < 0 || i >= static_cast<std::ptrdiff_t>(in_.size())) return kEof;
    return static_cast<unsigned char>(in_[i]);
  }
  // The text after position i, used to peek one byte ahead without consuming it.
  std::string_view rest_after(std::ptrdiff_t i) const {
    if (i + 1 >= static_cast<std::ptrdiff_t>(in_.size())) return {};
    return std::string_view(in_).substr(i + 1);
  }
  std::string_view from(std::ptrdiff_t i) const {
    if (i >= static_cast<std::ptrdiff_t>(in_.size())) return {};
    return std::string_view(in_).substr(i);
  }
  bool remaining_starts_with(char c) const {
    auto rest = rest_after(p_);
    return !rest.empty() && rest[0] == c;
  }
  bool special_slash(int c) const { return c == '/' || (url_.special() && c == '\\'); }

  // One step of the state machine for the code unit `c`; false on failure.
  bool step(int c) {
    switch (state_) {
      case State::SchemeStart:
        if (c != kEof && is_alpha(static_cast<char>(c))) {
          buffer_ += static_cast<char>(std::tolower(c));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          // With --p_, the loop's ++p_ lands on the same byte, so NoScheme re-reads it; the same
          // idiom recurs wherever a state hands a byte on.
          --p_;
        }
        return true;

      case State::Scheme:
        if (c != kEof && (std::isalnum(c) || c == '+' || c == '-' || c == '.')) {
          buffer_ += static_cast<char>(std::tolower(c));
        } else if (c == ':') {
          url_.scheme = std::move(buffer_);
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::File;
          } else if (url_.special() && base_ && base_->scheme == url_.scheme) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (url_.special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state_ = State::PathOrAuthority;
            ++p_;
          } else {
            url_.opaque_path = true;
            state_ = State::OpaquePath;
          }
        } else {
          // Not a scheme after all (e.g. "foo/bar"): everything resets and parsing restarts from
          // the first byte as a relative reference, because the loop turns p_ = -1 into 0.
          buffer_.clear();
          url_.scheme.clear();
          state_ = State::NoScheme;
          p_ = -1;
        }
        return true;

      case State::NoScheme:
        // Without a base only absolute URLs parse; against an opaque-path base only a fragment
        // does, e.g. "#x" against "mailto:a@b".
        if (!base_ || (base_->opaque_path && c != '#')) return false;
        if (base_->opaque_path && c == '#') {
          url_.scheme = base_->scheme;
          url_.opaque_path = true;
          url_.opaque = base_->opaque;
          url_.query = base_->query;
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (base_->scheme != "file") {
          state_ = State::Relative;
          --p_;
        } else {
          state_ = State::File;
          --p_;
        }
        return true;

      case State::SpecialRelativeOrAuthority:
        // Two slashes after the base's own special scheme start an authority; anything else
        // resolves relative to the base.
        if (c == '/' && remaining_starts_with('/')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::Relative;
          --p_;
        }
        return true;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --p_;
        }
        return true;

      case State::Relative:
        url_.scheme = base_->scheme;
        if (special_slash(c)) {
          state_ = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.segments = base_->segments;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = "";
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state_ = State::Path;
            --p_;
          }
        }
        return true;

      case State::RelativeSlash:
        // Special schemes treat '\' like '/'.
        if (url_.special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          copy_authority_from_base();
          state_ = State::Path;
          --p_;
        }
        return true;

      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        // The second slash is skipped here; with zero or one slash the byte is re-read, and the
        // next state skips any further slashes or backslashes.
        if (c == '/' && remaining_starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        return true;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --p_;
        }
        return true;

      case State::Authority:
        return authority(c);

      case State::Host:
        return host(c);

      case State::Port:
        return port(c);

      case State::File:
        url_.scheme = "file";
        url_.host = "";
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.segments = base_->segments;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = "";
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // A leading drive letter clears the base's segments instead of shortening them, so
            // "C:/x" against a file base gives "/C:/x".
            if (!starts_with_windows_drive_letter(from(p_))) {
              shorten_path(url_);
            } else {
              url_.segments.clear();
            }
            state_ = State::Path;
            --p_;
          }
        } else {
          state_ = State::Path;
          --p_;
        }
        return true;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(from(p_)) && !base_->segments.empty() &&
                is_normalized_windows_drive_letter(base_->segments[0])) {
              url_.segments.push_back(base_->segments[0]);
            }
          }
          state_ = State::Path;
          --p_;
        }
        return true;

      case State::FileHost:
        return file_host(c);

      case State::PathStart:
        if (url_.special()) {
          state_ = State::Path;
          // For special URLs a leading slash is consumed here, so path does not record it as an
          // empty first segment.
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          url_.query = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --p_;
        }
        return true;

      case State::Path:
        path(c);
        return true;

      case State::OpaquePath:
        if (c == '?') {
          url_.query = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (c != kEof) {
          // Opaque paths encode only controls and non-ASCII bytes.
          percent_encode_byte(url_.opaque, static_cast<char>(c), EncodeSet::C0Control);
        }
        return true;

      case State::Query:
        // Query bytes are buffered and encoded only at the query's end, with the set chosen by
        // whether the scheme is special (which also encodes '\'').
        if (c == '#' || c == kEof) {
          EncodeSet set = url_.special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
          std::string& query = url_.query.value();
          for (char b : buffer_) percent_encode_byte(query, b, set);
          buffer_.clear();
          if (c == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::Fragment:
        if (c != kEof) {
          percent_encode_byte(url_.fragment.value(), static_cast<char>(c), EncodeSet::Fragment);
        }
        return true;
    }
    // Reached only for a state value not handled above, and treated as failure.
    return false;
  }

  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  bool authority(int c) {
    if (c == '@') {
      // A second '@' means the first one belonged to the userinfo, so "%40" is prepended to the
      // buffer: "a@b@host" gives username "a%40b".
      if (at_sign_seen_) buffer_ = "%40" + buffer_;
      at_sign_seen_ = true;
      for (char b : buffer_) {
        // Only the first ':' separates username from password; later ones are encoded into the
        // password.
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        percent_encode_byte(password_token_seen_ ? url_.password : url_.username, b,
                            EncodeSet::Userinfo);
      }
      buffer_.clear();
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special() && c == '\\')) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_ += static_cast<char>(c);
    }
    return true;
  }

  bool host(int c) {
    // Colons inside brackets belong to an IPv6 literal, not to a port.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      auto parsed = detail::parse_host(buffer_, !url_.special());
      if (!parsed) return false;
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::Port;
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special() && c == '\\')) {
      --p_;
      if (url_.special() && buffer_.empty()) return false;
      auto parsed = detail::parse_host(buffer_, !url_.special());
      if (!parsed) return false;
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::PathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return true;
  }

  bool port(int c) {
    if (c != kEof && is_digit(static_cast<char>(c))) {
      buffer_ += static_cast<char>(c);
      return true;
    }
    if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special() && c == '\\')) {
      if (!buffer_.empty()) {
        unsigned long value = 0;
        for (char d : buffer_) {
          value = value * 10 + static_cast<unsigned long>(d - '0');
          // Checked after each digit, so a long run of digits cannot overflow; "70000" fails at
          // its fifth digit.
          if (value > 65535) return false;
        }
        auto fallback = default_port(url_.scheme);
        if (fallback && *fallback == value) {
          url_.port.reset();
        } else {
          url_.port = static_cast<std::uint16_t>(value);
        }
        buffer_.clear();
      }
      state_ = State::PathStart;
      --p_;
      return true;
    }
    // Any other byte, such as the 'x' in "h:80x", fails the parse.
    return false;
  }

  bool file_host(int c) {
    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
      --p_;
      if (is_windows_drive_letter(buffer_)) {
        // The drive letter stays in the buffer and becomes the first path segment.
        state_ = State::Path;
      } else if (buffer_.empty()) {
        url_.host = "";
        state_ = State::PathStart;
      } else {
        auto parsed = detail::parse_host(buffer_, false);
        if (!parsed) return false;
        if (*parsed == "localhost") parsed->clear();
        url_.host = std::move(*parsed);
        buffer_.clear();
        state_ = State::PathStart;
      }
    } else {
      buffer_ += static_cast<char>(c);
    }
    return true;
  }

  void path(int c) {
    bool slash = c == '/' || (url_.special() && c == '\\');
    if (c == kEof || slash || c == '?' || c == '#') {
      if (is_double_dot(buffer_)) {
        shorten_path(url_);
        // At the end of the path an empty segment keeps the trailing slash: "/a/b/.." gives "/a/"
        // and "/a/." gives "/a/".
        if (!slash) url_.segments.emplace_back();
      } else if (is_single_dot(buffer_)) {
        if (!slash) url_.segments.emplace_back();
      } else {
        if (url_.scheme == "file" && url_.segments.empty() && is_windows_drive_letter(buffer_)) {
          // A first segment "C|" of a file URL is rewritten to "C:".
          buffer_[1] = ':';
        }
        url_.segments.push_back(buffer_);
      }
      buffer_.clear();
      if (c == '?') {
        url_.query = "";
        state_ = State::Query;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::Fragment;
      }
    } else {
      // Bytes are encoded as they arrive, so the dot tests compare already-encoded text.
      percent_encode_byte(buffer_, static_cast<char>(c), EncodeSet::Path);
    }
  }

  std::string in_;
  // Empty when parsing without a base.
  std::optional<Record> base_;
  Record url_;
  State state_ = State::SchemeStart;
  // Signed so a restart can set it to -1.
  std::ptrdiff_t p_ = 0;
  std::string buffer_;
  // These flags carry authority and host parsing across bytes; nothing resets them during a parse.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace

// Only these schemes have a default; "file" and non-special schemes have none, so any port they
// carry is kept.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string percent_decode(std::string_view text) { return detail::percent_decode(text); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // Credentials are written only when present; an empty username with a password writes ":pw@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out.append(":").append(password);
      out += '@';
    }
    out += *host;
    if (port) out.append(":").append(std::to_string(*port));
  } else if (!opaque_path && path.starts_with("//")) {
    // Without this the first empty segment would read back as an authority.
    out += "/.";
  }
  out += path;
  if (query) out.append("?").append(*query);
  if (fragment) out.append("#").append(*fragment);
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    auto inner = parse(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  // file, non-special schemes and host-less URLs have an opaque origin, serialised as "null".
  if (!is_special() || scheme == "file" || !host) return "null";
  std::string out = scheme + "://" + *host;
  if (port) out.append(":").append(std::to_string(*port));
  return out;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  // preprocess runs first, so every parser state sees trimmed, valid UTF-8 with no tabs or
  // newlines.
  return Parser(preprocess(input), base).run();
}

}  // namespace tarnel::url
