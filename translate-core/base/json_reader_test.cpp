/*
 * Pins down the strict JSON parser and the record readers built on it: which texts are accepted,
 * which number kind results and what the errors say. The record tests parse a small text, then
 * pass the whole document to spread_fields or single members to the typed readers. Those members
 * are pointers into the parsed document, which therefore has to outlive them.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/json_record.h"

namespace voxantra::json {
namespace {

TEST(JsonReader, ReadsEveryKindAndKeepsNumberKinds) {
  auto v = parse(R"( {"a": [1, -2, 18446744073709551615, 2.5, 1e2], "b": null, "c": true, "d": "x\u00e9"} )");
  ASSERT_TRUE(v.ok()) << v.error().message;
  const auto& a = v->find("a")->as_array();
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(a[0].storage()));
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(a[1].storage()));
  // 18446744073709551615 is 2^64 - 1, above the signed range, so it is the one integer here kept
  // as unsigned.
  EXPECT_TRUE(std::holds_alternative<std::uint64_t>(a[2].storage()));
  EXPECT_TRUE(std::holds_alternative<double>(a[3].storage()));
  EXPECT_TRUE(std::holds_alternative<double>(a[4].storage()));  // 1e2 is not an integer
  EXPECT_TRUE(v->find("b")->is_null());
  // The raw literal passes the escape through untouched; the parser turns it into the two UTF-8
  // bytes of U+00E9.
  EXPECT_EQ(v->find("d")->as_string(), "x\xC3\xA9");
}

TEST(JsonReader, KeepsDuplicateMembersInOrder) {
  auto v = parse(R"({"k":1,"k":2})");
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->as_object().size(), 2u);
  // Equality needs the same number kind as well as the same number: Value(2) holds a signed
  // integer, just as the parsed 2 does.
  EXPECT_EQ(v->as_object()[1].second, Value(2));
}

TEST(JsonReader, RefusesInvalidTexts) {
  const char* cases[] = {
      "",                  // empty
      "\xEF\xBB\xBF{}",    // byte-order mark
      "{} x",              // trailing text
      "{}{}",              // two values
      "{\"a\":1,}",        // trailing comma
      "{'a':1}",           // single quotes
      "[1,2",              // unterminated
      "\"\xFF\"",          // invalid UTF-8 in a string
      "\"\xED\xA0\x80\"",  // encoded surrogate
      "NaN",               // not JSON
      "1e400",             // overflow
      "// c\n{}",          // comments are not JSON
  };
  for (const char* text : cases) {
    auto v = parse(text);
    EXPECT_FALSE(v.ok()) << "accepted: " << text;
  }
}

TEST(JsonReader, ErrorTextNamesLineAndColumn) {
  auto v = parse("{\n  \"a\": ,\n}");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().line, 2u);
  EXPECT_NE(v.error().message.find("line 2 column"), std::string::npos) << v.error().message;
}

TEST(JsonReader, DeepNestingIsRefusedNotACrash) {
  // The reader refuses the 257th open level, so this text fails early, while the 200 levels below
  // stay within the limit.
  std::string deep(100000, '[');
  EXPECT_FALSE(parse(deep).ok());
  std::string ok_depth = std::string(200, '[') + std::string(200, ']');
  EXPECT_TRUE(parse(ok_depth).ok());
}

constexpr std::string_view kFields[] = {"a", "b", "c"};
// With three fields and a minimum of two, the array form may leave out c but not b.
const RecordShape kShape{"Rec", kFields, 2};

TEST(JsonRecord, SpreadsObjectsAndArrays) {
  struct Case {
    const char* text;
    bool ok;
    const char* error;
  } cases[] = {
      {R"({"a":1,"b":2,"zz":[1,{"x":1}]})", true, ""},
      {R"({"a":1,"a":2})", false, "duplicate field `a`"},
      {R"({"zz":1,"zz":2,"a":1})", true, ""},  // duplicates of unknown keys do not matter
      {R"([1,2])", true, ""},
      {R"([1,2,3])", true, ""},
      {R"([1])", false, "invalid length 1, expected struct Rec with 3 elements"},
      {R"([1,2,3,4])", false, "invalid length 4, expected struct Rec with 3 elements"},
      {R"("x")", false, "invalid type: string, expected struct Rec"},
  };
  for (const auto& c : cases) {
    // The parsed document lives only until the end of this statement, so the slot pointers must
    // not be followed afterwards; the checks below read just the status and the error string.
    auto slots = spread_fields(parse(c.text).value(), kShape);
    EXPECT_EQ(slots.ok(), c.ok) << c.text;
    if (!c.ok && !slots.ok()) {
      EXPECT_EQ(slots.error(), c.error) << c.text;
    }
  }
}

TEST(JsonRecord, TypedReadersApplyTheRules) {
  auto doc = parse(R"({"i":24,"f":24.5,"e":1e2,"big":3000000000,"neg":-1,"s":"x","b":true,"n":null})").value();
  EXPECT_EQ(read_i32(doc.find("i"), "i").value(), 24);
  EXPECT_FALSE(read_i32(doc.find("f"), "f").ok());
  EXPECT_FALSE(read_i32(doc.find("e"), "e").ok());
  // 3000000000 is stored as a signed 64-bit integer but exceeds the 32-bit maximum of 2147483647.
  EXPECT_FALSE(read_i32(doc.find("big"), "big").ok());
  EXPECT_EQ(read_i32(doc.find("neg"), "neg").value(), -1);
  EXPECT_FALSE(read_u64(doc.find("neg"), "neg").ok());
  EXPECT_EQ(read_f64(doc.find("i"), "i").value(), 24.0);  // integers are fine for floats
  EXPECT_FALSE(read_f64(doc.find("s"), "s").ok());
  EXPECT_FALSE(read_string(doc.find("b"), "b").ok());
  EXPECT_FALSE(read_bool(doc.find("n"), "n").ok());
  EXPECT_EQ(read_string(nullptr, "gone").error(), "missing field `gone`");
  EXPECT_FALSE(read_opt_i32(doc.find("n"), "n").value().has_value());
  EXPECT_FALSE(read_opt_i32(nullptr, "x").value().has_value());
  // 1e40 fits a double but lies beyond the largest float, about 3.4e38.
  auto huge = parse("1e40").value();
  EXPECT_TRUE(std::isinf(read_f32(&huge, "v").value()));
  // 2^60 + 2^36 + 1 lies just past the midpoint of two floats: rounded once it goes up; through a double it would
  // land on the midpoint and round to even, down to 2^60.
  auto past_midpoint = parse("1152921642045800449").value();
  EXPECT_EQ(read_f32(&past_midpoint, "v").value(), 0x1.000002p60f);
}

}  // namespace
}  // namespace voxantra::json
