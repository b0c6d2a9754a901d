/*
 * Exercises the JSON layer from parsing to the command-argument readers. parse_json refuses a byte
 * order mark, blank or trailing text, raw NUL bytes and nesting of depth 128, and turns lone
 * surrogate escapes into U+FFFD. Its errors give a position and a shortened echo of the last text
 * read. parse_json_with_duplicates also returns a tree of repeated keys, which Args and
 * Record::read receive; leading_members salvages outer scalars from broken text, and dump_document
 * writes a sorted, indented form.
 */
#include <gtest/gtest.h>

#include "core/command.hpp"
#include "core/json.hpp"

using tarnel::Json;

TEST(ParseJson, RefusesByteOrderMarkEmptyAndTrailingText) {
  // Surrounding whitespace is accepted, but text made only of whitespace counts as empty.
  for (std::string text : {std::string("\xEF\xBB\xBF{}"), std::string(""), std::string("{} x"), std::string("  ")}) {
    EXPECT_FALSE(tarnel::parse_json(text).has_value()) << text;
  }
  EXPECT_EQ(*tarnel::parse_json(" [1, \"a\"] \n"), Json::parse("[1,\"a\"]"));
}

// The reader underneath stops at a NUL byte: a whole document followed by one would read as that
// document, and whatever came after it would be lost at the next write.
TEST(ParseJson, RefusesARawNulByteAnywhere) {
  using namespace std::string_literals;
  // Columns count from 1 within a line: {"a":1} takes seven characters, so the NUL is at column 8;
  // on the second line, the quote and a come first, so the NUL is at column 3.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"a\":1}\0garbage"s, "parse error at line 1, column 8: a NUL byte is not JSON"},
      {"[\n\"a\0b\"]"s, "parse error at line 2, column 3: a NUL byte is not JSON"},
      {"\0"s, "parse error at line 1, column 1: a NUL byte is not JSON"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = tarnel::parse_json(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), message);
  }
  EXPECT_EQ(*tarnel::parse_json("\"\\u0000\""), Json(std::string(1, '\0')));
}

TEST(ParseJson, AcceptsDepth127AndRefuses128) {
  // nested(n) opens n arrays and closes them, so nesting of depth 127 is the deepest accepted.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(tarnel::parse_json(nested(127)).has_value());
  EXPECT_FALSE(tarnel::parse_json(nested(128)).has_value());
}

// Half an emoji as JavaScript writes it reads as U+FFFD; whole pairs and escaped backslashes stay.
TEST(ParseJson, ALoneSurrogateEscapeReadsAsTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A high surrogate followed by another high surrogate gives two replacements; a proper pair
  // gives one four-byte character. A doubled backslash makes the text literal, so no escape is
  // read. A high surrogate followed by a non-surrogate escape gives the replacement and then that
  // escape's character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(["Caf\ud83c"])", "Caf" + fffd},
      {R"(["\udc00x"])", fffd + "x"},
      {R"(["\uD83C\uD83C"])", fffd + fffd},
      {R"(["\ud83c\udf89"])", "\xF0\x9F\x8E\x89"},
      {R"(["\\ud83c"])", "\\ud83c"},
      {R"(["\ud83c\n"])", fffd + "\n"},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = tarnel::parse_json(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    EXPECT_EQ((*parsed)[0], expected) << text;
  }
}

TEST(LeadingMembers, ReadsTheOuterScalarsUntilTheTextGoesWrong) {
  // The 300-deep args value is too deep to parse, yet the scalars on both sides of it are kept and
  // the deep value itself is left out.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  EXPECT_EQ(tarnel::leading_members(R"({"cmd":"x","id":4,"args":)" + deep + R"(,"key":"k"})"),
            Json::parse(R"({"cmd":"x","id":4,"key":"k"})"));
  // Only scalar members are kept, so the object-valued args is dropped; null counts as a scalar,
  // and reading stops at the broken literal tru, so x is absent.
  EXPECT_EQ(tarnel::leading_members(R"({"id":"a","args":{"id":2},"n":null,"x":tru)"), Json::parse(R"({"id":"a","n":null})"));
  // Any input whose top level is not an object, including empty text, gives an empty object rather
  // than an error.
  for (const char* text : {"[1]", "5", "not json", ""}) EXPECT_EQ(tarnel::leading_members(text), Json::object()) << text;
}

TEST(ParseJson, LastDuplicateWinsAndIsRecordedBesideTheValue) {
  EXPECT_EQ((*tarnel::parse_json(R"({"a":1,"a":2})"))["a"], 2);
  // member() and element() walk the same path as the value, and here() lists the names repeated
  // directly in that object, each name once, even though c occurs three times.
  auto parsed = *tarnel::parse_json_with_duplicates(
      R"({"x":{"a":1,"b":[0,{"c":1,"c":2,"c":3}],"a":2},"a/~b":{"k":1,"k":2},"y":[[{"z":1}]]})");
  using Names = std::vector<std::string>;
  EXPECT_EQ(parsed.value, Json::parse(R"({"x":{"a":2,"b":[0,{"c":3}]},"a/~b":{"k":2},"y":[[{"z":1}]]})"));
  // The top level repeats no key; a appears there once, and the a inside x is counted only under
  // x.
  EXPECT_EQ(parsed.duplicates.here(), Names{});
  EXPECT_EQ(parsed.duplicates.member("x").here(), Names{"a"});
  EXPECT_EQ(parsed.duplicates.member("x").member("b").element(1).here(), Names{"c"});
  EXPECT_EQ(parsed.duplicates.member("x").member("b").element(0).here(), Names{});
  // A key containing / and ~ is looked up by its plain name.
  EXPECT_EQ(parsed.duplicates.member("a/~b").here(), Names{"k"});
  EXPECT_EQ(parsed.duplicates.member("y").element(0).element(0).here(), Names{});
}

TEST(DumpDocument, SortsKeysIndentsTwoAndEndsWithoutNewline) {
  // Keys are sorted at every level, nesting indents by two spaces, and empty containers stay as []
  // and {} on one line.
  auto text = *tarnel::dump_document(Json::parse(R"({"b":1,"a":{"d":2,"c":3},"e":[],"f":{}})"));
  EXPECT_EQ(text, "{\n  \"a\": {\n    \"c\": 3,\n    \"d\": 2\n  },\n  \"b\": 1,\n  \"e\": [],\n  \"f\": {}\n}");
  // A floating-point number keeps its fraction, so 2.0 is not written as 2.
  EXPECT_EQ(*tarnel::dump_document(Json::parse("2.0")), "2.0");
}

TEST(Args, ReportsTheBridgeMessages) {
  // u32 refuses negative, fractional, boolean and string values, and its messages name both the
  // key and the command.
  tarnel::Args args("java_ensure", {Json{{"major", -1}, {"f", 17.5}, {"b", true}, {"s", "17"}}});
  EXPECT_EQ(args.u32("major").error(),
            "invalid args `major` for command `java_ensure`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(args.u32("missing").error(),
            "invalid args `missing` for command `java_ensure`: command java_ensure missing required key missing");
  EXPECT_FALSE(args.u32("f").has_value());
  EXPECT_FALSE(args.u32("b").has_value());
  EXPECT_FALSE(args.u32("s").has_value());
  EXPECT_EQ(*tarnel::Args("java_ensure", {Json{{"major", 17}}}).u32("major"), 17u);
  // A true second element marks a call with a bytes payload; any keyed read then fails with a
  // message naming the key.
  tarnel::Args bytes("launch_kill", {Json(), true});
  EXPECT_EQ(bytes.u64("id").error(),
            "invalid args `id` for command `launch_kill`: command launch_kill expected a value for key id but the IPC "
            "call used a bytes payload");
}

// A value argument is passed on exactly as parsed, whatever its key names; the parser's record of
// repeated keys never shows in it.
TEST(Args, ValueArgumentIsExactlyTheParsedValue) {
  auto call = *tarnel::parse_json_with_duplicates(
      R"({"settings":{"a":1,"a":2,"b":[{"c":1,"c":2}]},"settings":{"a":3,"a":4,"\u0000dup":["a"]}})");
  auto value = tarnel::Args("settings_write", {call.value, false, call.duplicates}).any("settings");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, Json::parse(R"({"a":4,"\u0000dup":["a"]})"));
}

TEST(Record, ReadsObjectOrArrayFormWithReaderMessages) {
  auto read = [](const std::string& text) {
    auto parsed = *tarnel::parse_json_with_duplicates(text);
    // A field marked true, sha1 here, may be absent; the others are required.
    return tarnel::Record::read(parsed.value, parsed.duplicates, "ArtifactDto",
                                {{"kind"}, {"path"}, {"url"}, {"sha1", true}});
  };
  EXPECT_TRUE(read(R"({"kind":"a","path":"p","url":"u","extra":1})").has_value());
  EXPECT_EQ(read(R"({"kind":"a","path":"p"})").error(), "missing field `url`");
  // A repeated known field is refused, while a repeated unknown key such as x is accepted.
  EXPECT_EQ(read(R"({"kind":"a","kind":"b","path":"p","url":"u"})").error(), "duplicate field `kind`");
  EXPECT_TRUE(read(R"({"kind":"a","path":"p","url":"u","x":1,"x":2})").has_value());
  // No key name stands for the parser's bookkeeping.
  EXPECT_TRUE(read(R"({"kind":"a","path":"p","url":"u","\u0000dup":["kind"]})").has_value());
  EXPECT_TRUE(read(R"({"kind":"a","path":"p","url":"u","\u0000dup":[5]})").has_value());
  EXPECT_TRUE(read(R"(["a","p","u"])").has_value());
  // Array form matches fields by position, so three elements fill everything but the optional
  // sha1. Two leave url missing, and the message counts all four fields.
  EXPECT_EQ(read(R"(["a","p"])").error(), "invalid length 2, expected struct ArtifactDto with 4 elements");
  EXPECT_EQ(read(R"(["a","p","u",null,5])").error(), "invalid length 5, expected fewer elements in array");
  // A non-object, non-array value is refused, and the message gives its type and text.
  EXPECT_EQ(read("5").error(), "invalid type: integer `5`, expected struct ArtifactDto");
}

// The reader's message ends with the text it last read: an unending string shows 200 characters
// of it, as every echoed input does; a short one is shown whole.
TEST(ParseJson, TheLastReadTextOfAnErrorIsCut) {
  // The string is left unterminated, so the whole 1 MiB of x's is the last text read. The echo
  // keeps the quote plus 199 x's, making 200 characters, then the ellipsis, which keeps the
  // message under 400 bytes.
  auto long_error = tarnel::parse_json("[\"" + std::string(1 << 20, 'x')).error();
  EXPECT_LT(long_error.size(), 400u);
  EXPECT_NE(long_error.find("last read: '\"" + std::string(199, 'x') + "\xE2\x80\xA6"), std::string::npos)
      << long_error;
  // A short last-read text is echoed whole, up to its closing quote.
  auto short_error = tarnel::parse_json("[tru").error();
  EXPECT_TRUE(short_error.ends_with("tru'")) << short_error;
}
