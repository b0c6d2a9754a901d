#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"

namespace tarnel {
namespace {

TEST(AsciiLower, LowersOnlyAsciiLetters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"Content-TYPE", "content-type"},
      {"[::FFFF:7F00:1]", "[::ffff:7f00:1]"},
      {"AZ@[`az{", "az@[`az{"},                            // the bytes around A-Z and a-z stay
      {"\xC3\x89" "COLE", "\xC3\x89" "cole"},               // UTF-8 bytes are never touched
      {"\xC0\xDE", "\xC0\xDE"},                             // nor Latin-1 capitals
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_lower(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Trim, DropsBlanksAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {" \tgzip, br\r\n", "gzip, br"},
      {"a  b", "a  b"},  // inner blanks stay
      {"\r\n\t ", ""},
      {"", ""},
      {"\vx\f", "\vx\f"},  // only space, tab, CR and LF are blanks
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace tarnel
