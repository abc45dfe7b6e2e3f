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

}  // namespace voxantra::paths
