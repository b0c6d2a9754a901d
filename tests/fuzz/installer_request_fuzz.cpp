// The installer request records and the installer URL built from them: a record either fails
// with a message or gives a spec, and an installer URL is always a plain path on the official
// repository of its loader.
#include "fuzz_support.hpp"
#include "json_adapter.hpp"
#include "loader_installer/installer_spec.hpp"
#include "url/url.hpp"

namespace {

using namespace tarnel;

void check_installer_url(std::string_view loader, std::string_view minecraft, std::string_view version) {
  auto address = loader_installer::official_installer_url(loader, minecraft, version);
  (void)loader_installer::expected_version_id(loader, minecraft, version);
  if (!address) return;
  auto base = loader == "neoforge" ? loader_installer::kNeoForgeMavenBase : loader_installer::kForgeMavenBase;
  FUZZ_CHECK(address->starts_with(std::string(base) + "/"));
  auto parsed = url::parse(*address);
  FUZZ_CHECK(parsed.has_value());
  FUZZ_CHECK(parsed->href() == *address);
  FUZZ_CHECK(!parsed->query && !parsed->fragment);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  if (auto parsed = fuzz::parse_marking_duplicates(text)) {
    if (auto spec = loader_installer::read_loader_installer_spec(parsed->value, parsed->duplicates)) {
      check_installer_url(spec->loader, spec->minecraft_version, spec->loader_version);
      (void)loader_installer::maven_path(spec->artifact.path);
    } else {
      FUZZ_CHECK(!spec.error().empty());
    }
    if (auto artifact = loader_installer::read_installer_artifact(parsed->value, parsed->duplicates); !artifact)
      FUZZ_CHECK(!artifact.error().empty());
    return 0;
  }
  // Text that is no JSON: "loader\nminecraft\nversion".
  auto pieces = fuzz::split(text, '\n', 3);
  check_installer_url(pieces[0], pieces[1], pieces[2]);
  (void)loader_installer::maven_path(text);
  return 0;
}
