#pragma once
// What an unpacked archive may leave behind: nothing outside its folder, no link that leads out
// of it, and no set-user, set-group or sticky bit.
#include <sys/stat.h>

#include "fuzz_support.hpp"

namespace tarnel::fuzz {

// `sandbox` holds `folder` and the files the target put there itself (`own`).
inline void check_unpacked(const std::filesystem::path& sandbox, const std::filesystem::path& folder,
                           const std::vector<std::filesystem::path>& own, bool links_allowed) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(sandbox)) {
    bool expected = entry.path() == folder;
    for (const auto& path : own) expected = expected || entry.path() == path;
    FUZZ_CHECK(expected);
  }
  if (!fs::exists(fs::symlink_status(folder))) return;
  const auto real_folder = fs::canonical(folder);
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    FUZZ_CHECK(::lstat(it->path().c_str(), &st) == 0);
    FUZZ_CHECK((st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) == 0);
    if (S_ISLNK(st.st_mode)) {
      FUZZ_CHECK(links_allowed);
      std::error_code error;
      auto target = fs::weakly_canonical(it->path(), error);
      // A loop of links has no target at all; that leads nowhere outside.
      if (!error) FUZZ_CHECK(lexically_inside(target, real_folder));
    }
  }
}

}  // namespace tarnel::fuzz
