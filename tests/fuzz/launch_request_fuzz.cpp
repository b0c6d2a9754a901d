// The launch request: any JSON read as the `spec` argument of launch_spawn either fails with
// the bridge's full message or gives a spec whose fields come from the request.
#include "core/command.hpp"
#include "fuzz_support.hpp"
#include "json_adapter.hpp"
#include "launch/launch_spec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel;
  auto text = fuzz::as_text(data, size);
  auto parsed = fuzz::parse_marking_duplicates(text);
  if (!parsed) return 0;
  auto direct = launch::read_launch_spec(parsed->value, parsed->duplicates);
  // The same request as the `spec` member of a call's arguments.
  auto call = fuzz::parse_marking_duplicates("{\"spec\":" + std::string(text) + "}");
  if (!call) return 0;  // one level deeper than the reader takes
  Args args("launch_spawn", CallPayload{call->value, false, call->duplicates});
  auto spec = args.read<launch::LaunchSpecDto>("spec", launch::read_launch_spec);
  FUZZ_CHECK(direct.has_value() == spec.has_value());
  if (!spec) {
    FUZZ_CHECK(spec.error() == args.invalid("spec", direct.error()));
    return 0;
  }
  FUZZ_CHECK(spec->java_path == direct->java_path && spec->game_args == direct->game_args);
  return 0;
}
