#pragma once

// The cookies of the page's fetch bridge: one jar shared by every request, kept on disk.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::shell::plugins {

// A cookie as libcurl lists it is one Netscape cookie-file line, "domain flag path secure expiry
// name value" separated by tabs (the domain may carry a "#HttpOnly_" prefix). Its identity is
// domain, path and name; nothing for a line of fewer fields.
std::optional<std::string> cookie_identity(std::string_view line);

// The cookies by identity, each as its line. Safe to use from any thread.
class CookieJar {
 public:
  using Cookies = std::map<std::string, std::string>;  // identity -> line

  Cookies snapshot() const;
  // What one transfer saw (`before`) and left (`after`): cookies it added, changed or removed
  // are applied; everything else another transfer did meanwhile stays.
  void apply(const Cookies& before, const Cookies& after);
  void add_line(std::string_view line);
  // The jar as a Netscape cookie file.
  std::string text() const;

  // Reads a cookie file's lines into the jar; a missing file adds nothing.
  void load(const std::filesystem::path& path);
  // Writes the jar to `path` (mode 0600, its folder created 0700) when its cookies changed since
  // the last write or load; a failure leaves the old file. An empty path writes nothing.
  void save(const std::filesystem::path& path);

 private:
  mutable std::mutex mutex_;
  Cookies cookies_;
  std::mutex file_mutex_;
  std::string written_;  // the jar text last written (or loaded)
};

}  // namespace tarnel::shell::plugins
