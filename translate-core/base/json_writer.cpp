/*
 * Turns a value tree into JSON text by walking it recursively and appending to one string buffer.
 * write() runs a Writer, whose value() picks the emit overload for the type held; arrays and
 * objects call value() again one level deeper. Finite non-zero floats go through std::to_chars and
 * have their digits laid out again, while strings and object keys share append_quoted.
 */
#include "base/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/utf8.h"

namespace voxantra::json {
namespace {

// Lays out shortest digits the familiar way. `sci` is std::to_chars' shortest scientific text ("1.25e-07"),
// `max_plain` the number of integer digits up to which a number is written without an exponent (16 for double,
// 9 for float).
std::string layout_number(std::string_view sci, int max_plain) {
  bool negative = !sci.empty() && sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  auto e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  // The exponent text can carry a plus sign or a leading zero, as in "+16" or "-07"; atoi drops
  // both, so 1e-07 ends up written as 1e-7.
  int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  const int len = static_cast<int>(digits.size());
  // Value = 0.d1d2...dn × 10^kk
  const int kk = exp10 + 1;
  // For 123.456 the digits are 123456 and the exponent is 2, so kk is 3 and k is -3: three digits
  // go before the point and three after.
  const int k = kk - len;  // value = digits × 10^k
  std::string out = negative ? "-" : "";
  // Whole numbers: 1e15 has kk 16 and k 15, so fifteen zeros follow the 1. For a double of 1e16,
  // kk is 17, over the limit of 16, and the exponent branch takes it.
  if (k >= 0 && kk <= max_plain) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_plain) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 1e-5 has kk -4, which puts four zeros after the point and gives 0.00001; 1e-6 has kk -5 and
    // falls through to the exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (len > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// The type matters: to_chars on a float finds the shortest digits that identify that float, so
// 0.1f gives 0.1, where widening it to double first would give 0.10000000149011612.
template <class F>
std::string format_floating(F value, int max_plain) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return layout_number(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), max_plain);
}

class Writer {
 public:
  explicit Writer(WriteOptions opts) : opts_(opts) {}

  void value(const Value& v, int depth) {
    std::visit([&](const auto& x) { emit(x, depth); }, v.storage());
  }
  std::string take() { return std::move(out_); }

 private:
  void emit(const Null&, int) { out_ += "null"; }
  void emit(bool b, int) { out_ += b ? "true" : "false"; }
  void emit(std::int64_t i, int) { out_ += std::to_string(i); }
  void emit(std::uint64_t u, int) { out_ += std::to_string(u); }
  void emit(double d, int) { out_ += format_double(d); }
  void emit(const Float32& f, int) { out_ += format_float(f.value); }
  void emit(const std::string& s, int) { append_quoted(out_, s); }
  void emit(const Array& a, int depth) {
    if (a.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i) out_ += ',';
      newline(depth + 1);
      value(a[i], depth + 1);
    }
    newline(depth);
    out_ += ']';
  }
  void emit(const Object& o, int depth) {
    if (o.empty()) {
      out_ += "{}";
      return;
    }
    std::vector<const Member*> members;
    members.reserve(o.size());
    for (const auto& m : o) members.push_back(&m);
    // Sorting pointers leaves the object itself untouched, and the stable sort keeps members with
    // equal keys in their given order.
    if (opts_.order == MemberOrder::Sorted) {
      std::stable_sort(members.begin(), members.end(),
                       [](const Member* a, const Member* b) { return a->first < b->first; });
    }
    out_ += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i) out_ += ',';
      newline(depth + 1);
      append_quoted(out_, members[i]->first);
      out_ += opts_.layout == Layout::Pretty ? ": " : ":";
      value(members[i]->second, depth + 1);
    }
    newline(depth);
    out_ += '}';
  }
  // Containers break at depth + 1 before each child and at depth before the closing bracket, which
  // so lines up with the line that opened it.
  void newline(int depth) {
    if (opts_.layout != Layout::Pretty) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  WriteOptions opts_;
  std::string out_;
};

}  // namespace

std::string format_double(double d) { return format_floating(d, 16); }
std::string format_float(float f) { return format_floating(f, 9); }

// Appends to what out already holds, so s must not view out's own buffer, which may move as it
// grows.
void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // JSON text is Unicode: bytes that are not UTF-8 (a file name in another encoding, a device's name) are written as
  // U+FFFD, so every reader, the page's included, can take the document.
  std::string repaired;
  if (!utf8::is_valid(s)) {
    // From here s views repaired, so that string has to live until the loop ends.
    repaired = utf8::to_valid_lossy(s);
    s = repaired;
  }
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string quote(std::string_view s) {
  std::string out;
  append_quoted(out, s);
  return out;
}

std::string write(const Value& v, WriteOptions opts) {
  Writer w(opts);
  w.value(v, 0);
  return w.take();
}

}  // namespace voxantra::json
