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

// An echoed input keeps its first 200 characters, cut between characters, then "…".
TEST(Echoed, CutsLongInputsAtACharacterBoundary) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string e_acute = "\xC3\xA9";       // 2 bytes
  const std::string globe = "\xF0\x9F\x8C\x8D";  // 4 bytes
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(201, 'x'), std::string(200, 'x') + ellipsis},
      {std::string(199, 'x') + globe, std::string(199, 'x') + globe},
      {std::string(199, 'x') + globe + "y", std::string(199, 'x') + globe + ellipsis},
      {std::string(199, 'x') + e_acute + e_acute, std::string(199, 'x') + e_acute + ellipsis},
      // Invalid UTF-8: a stray run of continuation bytes is cut every four bytes at most.
      {std::string(1000, '\x80'), std::string(800, '\x80') + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(echoed(c.in), c.out) << testing::PrintToString(c.in);
  std::string many;
  for (int i = 0; i < 300; ++i) many += e_acute;
  EXPECT_EQ(first_code_points(many, 3), e_acute + e_acute + e_acute);
  EXPECT_EQ(echoed(many).size(), 400 + ellipsis.size());
}

}  // namespace
}  // namespace tarnel
