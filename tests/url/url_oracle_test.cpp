// Every case of url_expected.json (what Node's URL makes of url_inputs.json) through our parser.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixture.hpp"
#include "url/url.hpp"

namespace {

using tarnel::url::Url;

// The path is the source folder macro joined with the literal at compile time.
nlohmann::json load_expected() {
  return nlohmann::json::parse(tarnel::test::read_file(TARNEL_SOURCE_DIR "/tests/url/url_expected.json"));
}

// Empty and absent parts both give "", as the URL getters do: query "a=1" gives "?a=1", query ""
// gives "".
std::string prefixed(char mark, const std::optional<std::string>& part) {
  return part && !part->empty() ? mark + *part : std::string();
}

// The URL the way the JavaScript `URL` getters present it.
nlohmann::json describe(const Url& url) {
  // host carries ":port" only when a port is set, e.g. "example.com:8080".
  std::string port = url.port ? std::to_string(*url.port) : "";
  std::string hostname = url.host.value_or("");
  return {
      {"href", url.href()},
      {"protocol", url.scheme + ":"},
      {"username", url.username},
      {"password", url.password},
      {"host", port.empty() ? hostname : hostname + ":" + port},
      {"hostname", hostname},
      {"port", port},
      {"pathname", url.path},
      {"search", prefixed('?', url.query)},
      {"hash", prefixed('#', url.fragment)},
      {"origin", url.origin()},
  };
}

TEST(UrlOracle, EveryCaseAgreesWithNode) {
  auto cases = load_expected();
  // Guards against a truncated or wrongly loaded oracle file.
  ASSERT_GT(cases.size(), 300u);
  int mismatches = 0;
  for (const auto& c : cases) {
    std::string input = c["input"];
    std::optional<Url> base;
    bool base_failed = false;
    // A base that fails to parse makes the whole case a failure, matching URL throwing on an
    // invalid base.
    if (c.contains("base")) {
      base = tarnel::url::parse(c["base"].get<std::string>());
      base_failed = !base;
    }
    auto url = base_failed ? std::nullopt : tarnel::url::parse(input, base ? &*base : nullptr);
    std::string label = "input " + nlohmann::json(input).dump() +
                        (c.contains("base") ? " base " + c["base"].dump() : "");
    if (c["failure"].get<bool>()) {
      if (url) {
        ++mismatches;
        ADD_FAILURE() << label << ": expected failure, got " << url->href();
      }
      continue;
    }
    if (!url) {
      ++mismatches;
      ADD_FAILURE() << label << ": expected " << c["href"] << ", got failure";
      continue;
    }
    // href must be stable: parsing it again without a base has to give the same href.
    auto reparsed = tarnel::url::parse(url->href());
    if (!reparsed || reparsed->href() != url->href()) {
      ++mismatches;
      ADD_FAILURE() << label << ": " << url->href() << " does not parse back to itself";
    }
    auto ours = describe(*url);
    for (const auto& [key, value] : ours.items()) {
      if (c[key] != value) {
        ++mismatches;
        ADD_FAILURE() << label << ": " << key << " expected " << c[key] << ", got " << value;
      }
    }
  }
  // Mismatches are counted rather than asserted, so every case is checked and reported in one run.
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
