// URL patterns: "pattern\nurl". Compiling and matching never fail on any text; a pattern that
// compiles matches consistently whether it is given the text or the parsed URL.
#include "fuzz_support.hpp"
#include "url/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel;
  auto pieces = fuzz::split(fuzz::as_text(data, size), '\n', 2);
  auto pattern = url::UrlPattern::compile(pieces[0]);
  if (!pattern) return 0;
  FUZZ_CHECK(pattern->text() == pieces[0]);
  bool by_text = pattern->matches(pieces[1]);
  auto parsed = url::parse(pieces[1]);
  FUZZ_CHECK(by_text == (parsed && pattern->matches(*parsed)));
  return 0;
}
