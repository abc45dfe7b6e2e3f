#pragma once
// The one canonical JSON writer: members in the order given (or sorted by key), shortest round-trip floats in the
// familiar form ("0.1", "1e-7", "1e16", "-0.0", whole floats with ".0"), non-finite floats as null, strings escaped
// minimally (control characters, quote and backslash; bytes that are not UTF-8 become U+FFFD), compact or with a
// two-space indent.
#include <string>
#include <string_view>

#include "base/json_value.h"

namespace voxantra::json {

enum class Layout { Compact, Pretty };
enum class MemberOrder { AsGiven, Sorted };

struct WriteOptions {
  Layout layout = Layout::Compact;
  MemberOrder order = MemberOrder::AsGiven;
};

std::string write(const Value& v, WriteOptions opts = {});
inline std::string write_compact(const Value& v) { return write(v, {}); }
inline std::string write_sorted(const Value& v) { return write(v, {Layout::Compact, MemberOrder::Sorted}); }
inline std::string write_pretty_sorted(const Value& v) { return write(v, {Layout::Pretty, MemberOrder::Sorted}); }

// Shortest text that reads back to the same number, laid out as above. Non-finite values give "null".
std::string format_double(double d);
std::string format_float(float f);
// A JSON string literal with its quotes.
std::string quote(std::string_view s);
void append_quoted(std::string& out, std::string_view s);

}  // namespace voxantra::json
