#include "platform/linux/spawn_setup.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string_view>
#include <utility>

#include "platform/process.hpp"

namespace tarnel::platform {
namespace {

struct SharedSearch {
  std::mutex mutex;
  ProgramSearch search = ProgramSearch::system_default();
};

SharedSearch& shared_search() {
  static auto* shared = new SharedSearch();  // never destroyed: a worker may still spawn while the program ends
  return *shared;
}

}  // namespace

ProgramSearch ProgramSearch::from_path_list(std::string_view list) {
  ProgramSearch search;
  while (true) {
    auto colon = list.find(':');
    auto entry = list.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') search.folders.emplace_back(entry);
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

void SpawnSetup::reset_signals(bool new_session) {
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
}

ArgumentVector::ArgumentVector(const std::string& program, const std::vector<std::string>& args) {
  strings_.reserve(args.size() + 1);
  strings_.push_back(program);
  strings_.insert(strings_.end(), args.begin(), args.end());
  pointers_.reserve(strings_.size() + 1);
  for (auto& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> search_path(const std::string& name) {
  for (const auto& folder : program_search().folders) {
    auto candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tarnel::platform::detail
