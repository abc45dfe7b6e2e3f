#pragma once
// The .env loader: KEY=VALUE lines from the first .env found in the given folder or one of its parents. The walk up
// can reach folders that other people write to, so only the application's own settings are taken from the file,
// and only from a file that no one but the user can have written.
#include <sys/stat.h>

#include <cstddef>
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

// Whether a variable may come from a .env file: the application's own settings (VOXANTRA_*), never one that changes
// how programs load or run (GTK_MODULES, LD_PRELOAD, PATH, proxies, ...).
bool accepted_name(std::string_view name);

// Whether a variable is taken only from the process environment, never from a .env file: the settings that decide
// where a key or the traffic goes, where an installer comes from, or which program runs. A .env lies in a folder
// (a cloned project, a download) whose content the user did not choose line by line.
bool environment_only(std::string_view name);

// The most a .env may hold: a few settings, never more.
inline constexpr std::size_t kMaxFileBytes = 64 * 1024;

// Whether an opened file may be read: a regular file owned by the user running the application and writable by no
// one else (group write is allowed only for the owner's own private group). The error says why not.
Status<std::string> trusted(const struct stat& file);

// The text of `file`, opened once without following a link; checked (as above) and read through that one
// descriptor, at most kMaxFileBytes. The error says why not.
Result<std::string, std::string> read_trusted(const std::filesystem::path& file);

// Finds, checks, reads and applies the file: each accepted variable is set unless it is already set to valid UTF-8
// or is one taken only from the environment; the others are skipped with a warning that names them (never their
// values). The error (no file, untrusted, unreadable, malformed) is for the caller to
// drop.
Status<std::string> load(const std::filesystem::path& start);

}  // namespace voxantra::dotenv
