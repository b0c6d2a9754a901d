// safe_join: whatever the relative text, an accepted path lies strictly inside the root and is
// made of plain names only, one for each segment of the text.
#include <algorithm>
#include <iterator>

#include "fuzz_support.hpp"
#include "config/instance_paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel;
  static const std::filesystem::path root = "/srv/instances/a";
  auto relative = fuzz::as_text(data, size);
  auto joined = config::safe_join(root, relative);
  if (!joined) {
    FUZZ_CHECK(joined.error() == "empty path" || joined.error().starts_with("unsafe path: "));
    return 0;
  }
  FUZZ_CHECK(relative.find('\0') == std::string_view::npos);
  FUZZ_CHECK(joined->string().starts_with(root.string() + "/"));
  auto rest = joined->lexically_relative(root);
  FUZZ_CHECK(!rest.empty());
  for (const auto& name : rest) FUZZ_CHECK(!name.empty() && name != "." && name != ".." && name != "/");
  // Every segment of the text is one name: none is empty or dropped.
  auto separators = std::count_if(relative.begin(), relative.end(), [](char c) { return c == '/' || c == '\\'; });
  FUZZ_CHECK(std::distance(rest.begin(), rest.end()) == separators + 1);
  FUZZ_CHECK(fuzz::lexically_inside(*joined, root));
  return 0;
}
