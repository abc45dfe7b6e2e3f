#pragma once
// The .env loader: KEY=VALUE lines from the first .env found in the given folder or one of its parents.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"

namespace voxantra::dotenv {

// Parses .env text: blank lines and # comments are skipped, an optional leading "export " is dropped, values may be
// single-quoted (taken literally), double-quoted (with \n, \t, \", \\ escapes) or bare (trailing # comment and
// surrounding blanks removed). A malformed line fails the whole file with its line number.
Result<std::map<std::string, std::string>, std::string> parse(std::string_view text);

// The first ".env" in `start` or one of its parents.
std::optional<std::filesystem::path> find(const std::filesystem::path& start);

// Finds, reads and applies the file: each variable is set unless it is already set to valid UTF-8.
// The error (no file, unreadable, malformed) is for the caller to drop.
Status<std::string> load(const std::filesystem::path& start);

}  // namespace voxantra::dotenv
