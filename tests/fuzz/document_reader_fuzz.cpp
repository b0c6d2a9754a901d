// The document reader of settings.json and library.json: a file with any bytes either reads as
// one value that is written back and read again unchanged, or fails with "parse settings: ...".
#include <fstream>

#include "config/json_document.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel;
  static const auto file = fuzz::scratch_folder() / "settings.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto read = config::read_json_document(file, "settings");
  if (!read) {
    FUZZ_CHECK(read.error().starts_with("parse settings: "));
    return 0;
  }
  FUZZ_CHECK(size > 0);
  auto text = dump_document(*read);
  FUZZ_CHECK(text.has_value());
  auto again = parse_json(*text);
  FUZZ_CHECK(again && *again == *read);
  return 0;
}
