// Java runtime unpacking (ZIP when the first byte is odd, else tar.gz): any bytes leave entries
// only inside the folder, and every link there leads inside it.
#include "archive_adapter.hpp"
#include "archive_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel;
  if (size == 0) return 0;
  static const auto sandbox = fuzz::scratch_folder() / "runtime-run";
  const auto temp = sandbox / "jdk.tmp";
  std::filesystem::remove_all(sandbox);
  std::filesystem::create_directories(sandbox);
  auto unpacked = fuzz::unpack_runtime(temp, fuzz::as_text(data + 1, size - 1), data[0] & 1);
  if (!unpacked) FUZZ_CHECK(!unpacked.error().empty());
  fuzz::check_unpacked(sandbox, temp, {}, true);
  return 0;
}
