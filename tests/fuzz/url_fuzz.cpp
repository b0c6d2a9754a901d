// The URL parser: "base\ninput" (or one input without a base). A parsed URL's serialisation
// parses again to the same URL.
#include "fuzz_support.hpp"
#include "url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel;
  auto text = fuzz::as_text(data, size);
  std::optional<url::Url> base;
  auto newline = text.find('\n');
  if (newline != std::string_view::npos) {
    base = url::parse(text.substr(0, newline));
    text.remove_prefix(newline + 1);
  }
  auto parsed = url::parse(text, base ? &*base : nullptr);
  if (!parsed) return 0;
  auto href = parsed->href();
  auto origin = parsed->origin();
  auto again = url::parse(href);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->href() == href);
  FUZZ_CHECK(again->origin() == origin);
  FUZZ_CHECK(!parsed->port || parsed->port != url::default_port(parsed->scheme));
  return 0;
}
