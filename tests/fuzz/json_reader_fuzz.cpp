// The JSON reader: any bytes either fail with a message or give a value within the depth limit
// that survives writing and reading back unchanged, with no bookkeeping left after stripping.
#include "fuzz_support.hpp"
#include "json_adapter.hpp"

namespace {

int depth_of(const tarnel::Json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const auto& member : value) deepest = std::max(deepest, depth_of(member));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel;
  if (size == 0) return 0;
  const bool marking = data[0] & 1;
  const int max_depth = (data[0] & 2) ? 127 : 1 + (data[0] >> 2) % 16;
  auto text = fuzz::as_text(data + 1, size - 1);

  Json clean;
  if (marking) {
    auto parsed = fuzz::parse_marking_duplicates(text);
    if (!parsed) {
      FUZZ_CHECK(!parsed.error().empty());
      return 0;
    }
    FUZZ_CHECK(fuzz::duplicates_name_real_keys(parsed->value, parsed->duplicates));
    auto plain = parse_json(text);
    FUZZ_CHECK(plain && *plain == parsed->value);
    clean = std::move(parsed->value);
  } else {
    auto parsed = parse_json(text, JsonParseOptions{.max_depth = max_depth});
    if (!parsed) {
      FUZZ_CHECK(!parsed.error().empty());
      return 0;
    }
    FUZZ_CHECK(depth_of(*parsed) <= max_depth);
    clean = std::move(*parsed);
  }
  (void)describe_json_value(clean);

  auto compact = parse_json(dump_compact(clean));
  FUZZ_CHECK(compact && *compact == clean);
  auto document = dump_document(clean);
  FUZZ_CHECK(document.has_value());
  auto reread = parse_json(*document);
  FUZZ_CHECK(reread && *reread == clean);
  return 0;
}
