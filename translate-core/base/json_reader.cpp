#include "base/json_reader.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <vector>

namespace voxantra::json {
namespace {

// Nesting deeper than this is refused: it is never legitimate for our formats and keeps every recursive walk
// (destruction, writing) far from the stack limit.
constexpr std::size_t kMaxDepth = 256;

struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

Position position_of(std::string_view text, std::size_t offset) {
  Position p;
  if (offset > text.size()) offset = text.size();
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++p.column;
    }
  }
  // nlohmann reports the offset just past the offending byte; point at that byte itself.
  if (p.column > 1) --p.column;
  return p;
}

// The reason part of nlohmann's message, without its "[json.exception...] parse error at line x, column y: " lead.
std::string reason_of(const std::string& what) {
  auto colon = what.find(": ");
  std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
  return reason;
}

class DomBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DomBuilder(std::string_view text) : text_(text) {}

  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool b) override { return put(Value(b)); }
  bool number_integer(number_integer_t i) override { return put(Value(static_cast<long long>(i))); }
  // nlohmann reports every non-negative integer as unsigned; keep the signed kind wherever it fits.
  bool number_unsigned(number_unsigned_t u) override {
    if (u <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return put(Value(static_cast<long long>(u)));
    }
    return put(Value(static_cast<unsigned long long>(u)));
  }
  bool number_float(number_float_t d, const string_t&) override { return put(Value(static_cast<double>(d))); }
  bool string(string_t& s) override { return put(Value(std::move(s))); }
  bool binary(binary_t&) override { return fail_depth("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(Value(Object{})); }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(Array{})); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    auto p = position_of(text_, position);
    error_ =
        ParseError{reason_of(ex.what()) + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column),
                   p.line, p.column};
    return false;
  }

  Result<Value, ParseError> finish(bool accepted) {
    if (!accepted || error_) {
      if (!error_) error_ = ParseError{"invalid JSON", 0, 0};
      return make_err(std::move(*error_));
    }
    return std::move(root_);
  }

 private:
  bool put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& top = *stack_.back();
    if (top.is_array()) {
      top.as_array().push_back(std::move(v));
    } else {
      top.as_object().emplace_back(std::move(pending_key_), std::move(v));
    }
    return true;
  }
  bool open(Value v) {
    if (stack_.size() >= kMaxDepth) return fail_depth("recursion limit exceeded");
    Value* slot = nullptr;
    if (stack_.empty()) {
      root_ = std::move(v);
      slot = &root_;
    } else {
      Value& top = *stack_.back();
      if (top.is_array()) {
        top.as_array().push_back(std::move(v));
        slot = &top.as_array().back();
      } else {
        top.as_object().emplace_back(std::move(pending_key_), std::move(v));
        slot = &top.as_object().back().second;
      }
    }
    stack_.push_back(slot);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool fail_depth(const char* why) {
    error_ = ParseError{why, 0, 0};
    return false;
  }

  std::string_view text_;
  Value root_;
  std::vector<Value*> stack_;
  std::string pending_key_;
  std::optional<ParseError> error_;
};

}  // namespace

Result<Value, ParseError> parse(std::string_view text) {
  // nlohmann skips a leading byte-order mark; JSON text must not start with one.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    return make_err(ParseError{"expected value at line 1 column 1", 1, 1});
  }
  DomBuilder builder(text);
  bool accepted = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  return builder.finish(accepted);
}

}  // namespace voxantra::json
