/*
 * Pins the exact text the JSON writer produces: number layout, member order, indentation, escaping
 * and the repair of bytes that are not UTF-8. Two of the tests also feed output to the parser, to
 * check that doubles come back equal and that repaired strings still form a readable document.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json_reader.h"

namespace voxantra::json {
namespace {

// Several pairs sit on both sides of a layout switch: 1e-5 stays plain and 1e-6 does not, and 1e15
// and 1e16 differ the same way. The literal's type matters too: 1e9f falls under the float limit
// of 9 integer digits, while 1e9 as a double would give 1000000000.0.
TEST(JsonWriter, FloatTexts) {
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {1e-7, "1e-7"},
      {1e16, "1e16"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.0, "1.0"},
      {0.35, "0.35"},
      {1e15, "1000000000000000.0"},
      {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"},
      {123.456, "123.456"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {1e9f, "1e9"},
      {0.05f, "0.05"},
      {16000.0f, "16000.0"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_compact(c.v), c.text);
}

TEST(JsonWriter, FloatTextsReadBackExactly) {
  // 9007199254740993 is 2^53 + 1, which no double can hold, so the value tested is already rounded
  // to 9007199254740992.
  for (double d : {0.1, 1.0 / 3, 2.0 / 3e-10, 6.02214076e23, 9007199254740993.0, 4.9e-324}) {
    auto back = parse(format_double(d));
    ASSERT_TRUE(back.ok()) << format_double(d);
    EXPECT_EQ(back->as_double(), d);
  }
}

// Empty containers stay on one line even in the pretty layout.
TEST(JsonWriter, CompactPrettyAndSorted) {
  Value o = object();
  o.add("b", 1).add("a", Array{Value(true), Value(nullptr)}).add("c", object()).add("d", array());
  EXPECT_EQ(write_compact(o), R"({"b":1,"a":[true,null],"c":{},"d":[]})");
  EXPECT_EQ(write_sorted(o), R"({"a":[true,null],"b":1,"c":{},"d":[]})");
  EXPECT_EQ(write_pretty_sorted(o),
            "{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 1,\n  \"c\": {},\n  \"d\": []\n}");
}

TEST(JsonWriter, EscapesOnlyWhatMustBe) {
  EXPECT_EQ(quote("a\"b\\c\n\t\x01\x7f/\xC3\xA9"), "\"a\\\"b\\\\c\\n\\t\\u0001\x7f/\xC3\xA9\"");
}

// Outside text that is not UTF-8 (a Latin-1 file name, a device name) still makes a document every reader takes.
TEST(JsonWriter, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // A character cut off after two bytes gives one replacement character, but each of the three
  // bytes of an encoded surrogate gives its own.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"caf\xE9.txt", "\"caf\xEF\xBF\xBD.txt\""},
      {"\xFF\xFE", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\""},
      {"\xED\xA0\x80\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\\\"\""},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.in), c.out);
    json::Value v = json::object();
    v.add("name", c.in);
    EXPECT_TRUE(parse(write_compact(v)).ok()) << c.in;
  }
}

}  // namespace
}  // namespace voxantra::json
