/*
 * Holds one process-wide ProgramSearch behind a mutex, starting from the system default, and uses
 * it to resolve bare program names. from_path_list turns a colon-separated list into absolute
 * folders. set_program_search replaces the shared search, and program_search hands back a copy
 * under the lock. search_path walks that copy's folders in order and returns the first candidate
 * that is an executable regular file.
 */
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/linux/spawn_setup.hpp"
#include "platform/process.hpp"

namespace tarnel::platform {
namespace {

struct SharedSearch {
  std::mutex mutex;
  ProgramSearch search = ProgramSearch::system_default();
};

SharedSearch& shared_search() {
  // Never destroyed: a worker may still spawn while the program ends.
  static auto* shared = new SharedSearch();
  return *shared;
}

}  // namespace

// For example, "/usr/bin::bin:/opt" gives /usr/bin and /opt, because the empty entry and the
// relative "bin" are dropped.
ProgramSearch ProgramSearch::from_path_list(std::string_view list) {
  ProgramSearch search;
  while (true) {
    auto colon = list.find(':');
    auto entry = list.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') search.folders.emplace_back(entry);
    // The last entry is handled before this return, so a list with no colon still yields its one
    // folder.
    if (colon == std::string_view::npos) return search;
    list.remove_prefix(colon + 1);
  }
}

ProgramSearch ProgramSearch::system_default() { return from_path_list("/usr/local/bin:/usr/bin:/bin"); }

void set_program_search(ProgramSearch search) {
  auto& shared = shared_search();
  std::lock_guard lock(shared.mutex);
  shared.search = std::move(search);
}

ProgramSearch program_search() {
  auto& shared = shared_search();
  std::lock_guard lock(shared.mutex);
  return shared.search;
}

}  // namespace tarnel::platform

namespace tarnel::platform::detail {

std::optional<std::filesystem::path> search_path(const std::string& name) {
  // The folders are a copy taken under the lock, so the stat and access calls run unlocked and a
  // concurrent set_program_search cannot change the list mid-walk.
  for (const auto& folder : program_search().folders) {
    auto candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tarnel::platform::detail
