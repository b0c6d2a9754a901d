// Natives extraction: any jar bytes leave files only inside the natives folder, and no links.
#include <fstream>

#include "archive_adapter.hpp"
#include "archive_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel;
  static const auto sandbox = fuzz::scratch_folder() / "natives-run";
  const auto jar = sandbox / "lwjgl-natives.jar", natives = sandbox / "natives";
  std::filesystem::remove_all(sandbox);
  std::filesystem::create_directories(sandbox);
  {
    std::ofstream out(jar, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto unpacked = fuzz::unpack_natives(jar, natives);
  if (!unpacked) FUZZ_CHECK(!unpacked.error().empty());
  fuzz::check_unpacked(sandbox, natives, {jar}, false);
  return 0;
}
