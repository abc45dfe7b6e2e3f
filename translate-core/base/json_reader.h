#pragma once
// The strict JSON reader shared by every file and wire format: RFC 8259 text, nothing but whitespace after the value,
// no byte-order mark, valid UTF-8, duplicate members kept for the record readers to judge.
#include <string>
#include <string_view>

#include "base/json_value.h"
#include "base/result.h"

namespace voxantra::json {

struct ParseError {
  std::string message;  // e.g. "expected value at line 1 column 1"
  std::size_t line = 0;
  std::size_t column = 0;
  const std::string& text() const { return message; }
};

Result<Value, ParseError> parse(std::string_view text);

}  // namespace voxantra::json
