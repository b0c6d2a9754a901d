#pragma once
// The platform's program search for the length of one scope.
#include <string_view>
#include <utility>

#include "platform/process.hpp"

namespace tarnel::test {

// Keeps the program search that was set and puts it back at the end of the scope; `use` sets
// one from a PATH-style list meanwhile.
class ProgramSearchScope {
 public:
  ProgramSearchScope() : saved_(platform::program_search()) {}
  explicit ProgramSearchScope(std::string_view list) : ProgramSearchScope() { use(list); }
  ~ProgramSearchScope() { platform::set_program_search(std::move(saved_)); }
  ProgramSearchScope(const ProgramSearchScope&) = delete;
  ProgramSearchScope& operator=(const ProgramSearchScope&) = delete;

  void use(std::string_view list) { platform::set_program_search(platform::ProgramSearch::from_path_list(list)); }

 private:
  platform::ProgramSearch saved_;
};

}  // namespace tarnel::test
