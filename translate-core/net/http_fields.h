#pragma once
// Small helpers for HTTP field names and values: names compare ASCII case-insensitively, values lose the blanks
// (space, tab) around them.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace voxantra::http_fields {

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

inline std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace voxantra::http_fields
