// The single-instance hand-over decoder: any message either is refused (wrong tag, too short) or
// decodes to a working directory and arguments that encode back to the same hand-over.
#include "fuzz_support.hpp"
#include "shell/plugins/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel::shell::plugins;
  auto message = tarnel::fuzz::as_text(data, size);
  auto decoded = decode_hand_over(message);
  if (!decoded) {
    FUZZ_CHECK(size < 4 || message.substr(0, 4) != std::string_view("\x06\x06\0\0", 4));
    return 0;
  }
  FUZZ_CHECK(decoded->cwd.find('|') == std::string::npos);
  auto again = decode_hand_over(encode_hand_over(decoded->cwd, decoded->args));
  FUZZ_CHECK(again && again->cwd == decoded->cwd && again->args == decoded->args);
  return 0;
}
