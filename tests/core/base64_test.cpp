/*
 * Checks base64 decoding of the standard padded alphabet against a table of inputs, including a
 * caller-given set of characters to skip, and checks that encoding round-trips through decoding.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base64.hpp"

namespace tarnel {
namespace {

TEST(Base64, DecodesPaddedStandardText) {
  struct Case {
    std::string text;
    // Characters the decoder skips; when this is empty, any line break or space makes the text
    // invalid, as the two line-break cases show.
    std::string ignore;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"Zm9v", "", "foo"},
      {"Zm8=", "", "fo"},
      {"+/8A", "", std::string("\xFB\xFF\x00", 3)},
      {"Zm8", "", std::nullopt},      // padding missing
      {"Zm9v!", "", std::nullopt},    // not in the alphabet
      {"-_8A", "", std::nullopt},     // the URL-safe alphabet is another encoding
      {"Zm\r\n9v\n", "", std::nullopt},
      {"Zm\r\n9v\n", " \r\n\t", "foo"},
      {" Zm 8= ", " ", "fo"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base64_decode(c.text, c.ignore), c.bytes) << testing::PrintToString(c.text);
}

TEST(Base64, EncodesWhatItDecodes) {
  for (std::string bytes : {std::string(), std::string("f"), std::string("\x00\xFF\x10\x80", 4),
                            std::string(1000, '\xA5')}) {
    auto text = base64_encode(bytes);
    // Output is padded to whole four-character groups, so even the one byte "f" encodes to four
    // characters.
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(base64_decode(text), bytes) << testing::PrintToString(bytes);
  }
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
}

}  // namespace
}  // namespace tarnel
