#pragma once
// A JSON document as the strict reader sees it: members keep their order and duplicates (so record readers can
// refuse a field given twice), and numbers keep their kind (so "24.5", "1e2" and "3000000000" can be refused for a
// 32-bit integer field).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace voxantra::json {

class Value;
using Member = std::pair<std::string, Value>;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

struct Null {
  friend bool operator==(Null, Null) { return true; }
};

// A number the way it was written: a signed or unsigned integer without fraction or exponent, or a float.
// Single-precision floats only arise when building output: they print with the shortest text of the float.
struct Float32 {
  float value;
  friend bool operator==(Float32, Float32) = default;
};

class Value {
 public:
  using Storage = std::variant<Null, bool, std::int64_t, std::uint64_t, double, Float32, std::string, Array, Object>;

  Value() : v_(Null{}) {}
  Value(std::nullptr_t) : v_(Null{}) {}                               // NOLINT(google-explicit-constructor)
  Value(bool b) : v_(b) {}                                            // NOLINT(google-explicit-constructor)
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}                  // NOLINT(google-explicit-constructor)
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}                 // NOLINT(google-explicit-constructor)
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}            // NOLINT(google-explicit-constructor)
  Value(unsigned u) : v_(static_cast<std::uint64_t>(u)) {}            // NOLINT(google-explicit-constructor)
  Value(unsigned long u) : v_(static_cast<std::uint64_t>(u)) {}       // NOLINT(google-explicit-constructor)
  Value(unsigned long long u) : v_(static_cast<std::uint64_t>(u)) {}  // NOLINT(google-explicit-constructor)
  Value(double d) : v_(d) {}                                          // NOLINT(google-explicit-constructor)
  Value(float f) : v_(Float32{f}) {}                                  // NOLINT(google-explicit-constructor)
  Value(std::string s) : v_(std::move(s)) {}                          // NOLINT(google-explicit-constructor)
  Value(std::string_view s) : v_(std::string(s)) {}                   // NOLINT(google-explicit-constructor)
  Value(const char* s) : v_(std::string(s)) {}                        // NOLINT(google-explicit-constructor)
  Value(Array a) : v_(std::move(a)) {}                                // NOLINT(google-explicit-constructor)
  Value(Object o) : v_(std::move(o)) {}                               // NOLINT(google-explicit-constructor)

  bool is_null() const { return std::holds_alternative<Null>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_array() const { return std::holds_alternative<Array>(v_); }
  bool is_object() const { return std::holds_alternative<Object>(v_); }
  bool is_integer() const {
    return std::holds_alternative<std::int64_t>(v_) || std::holds_alternative<std::uint64_t>(v_);
  }
  bool is_number() const {
    return is_integer() || std::holds_alternative<double>(v_) || std::holds_alternative<Float32>(v_);
  }

  bool as_bool() const { return std::get<bool>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }
  // Any number as a double (integers converted).
  double as_double() const;

  // First member with this key, or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const;
  // Appends a member (objects only); returns *this for chaining.
  Value& add(std::string key, Value v);

  const Storage& storage() const { return v_; }
  Storage& storage() { return v_; }

  // A short kind name for error texts: "null", "boolean", "integer", "floating point", "string", "sequence", "map".
  std::string kind_text() const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  Storage v_;
};

inline Value object() { return Value(Object{}); }
inline Value array() { return Value(Array{}); }

}  // namespace voxantra::json
