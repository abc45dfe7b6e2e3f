/*
 * Picks the application's base folders from environment variables, and converts file paths to and
 * from text a page can carry. The folder lookups try variables in a fixed order and neither create
 * a folder nor check that it exists. The two text functions are a pair: what page_text_of_path
 * percent-encodes byte by byte, path_of_page_text decodes to the same bytes.
 */
#include "base/paths.h"

#include <cstdlib>
#include <string_view>

#include "base/utf8.h"

namespace voxantra::paths {
namespace {

// A variable counts when it is set and holds valid UTF-8; an empty value counts too.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string_view s(v);
  if (!utf8::is_valid(s)) return std::nullopt;
  return std::string(s);
}

// Empty and relative values count as unset, so the result does not depend on the current
// directory.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<std::filesystem::path> roaming_folder() {
  if (auto p = absolute_env("XDG_CONFIG_HOME")) return p;
  if (auto home = absolute_env("HOME")) return *home / ".config";
  return std::nullopt;
}

std::filesystem::path roaming_folder_or_current() { return roaming_folder().value_or(std::filesystem::path(".")); }

std::filesystem::path diagnostic_base() {
  // An APPDATA that is set but empty ends the search here and gives an empty path.
  if (auto v = env_text("APPDATA")) return *v;
  if (auto v = env_text("XDG_CONFIG_HOME")) return *v;
  if (auto v = absolute_env("TMPDIR")) return *v;
  return "/tmp";
}

std::optional<std::filesystem::path> data_folder() {
  if (auto p = absolute_env("XDG_DATA_HOME")) return p;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

namespace {

constexpr std::string_view kFileScheme = "file://";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string page_text_of_path(std::string_view path) {
  if (utf8::is_valid(path) && !path.starts_with(kFileScheme)) return std::string(path);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(kFileScheme);
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string path_of_page_text(std::string_view text) {
  if (!text.starts_with(kFileScheme)) return std::string(text);
  std::string out;
  for (std::size_t i = kFileScheme.size(); i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text. In a closing %E9, i + 2 is the last index, which
    // passes, and 14 * 16 + 9 gives byte 0xE9.
    const int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::string(text);  // not one of ours: the text names itself
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace voxantra::paths
