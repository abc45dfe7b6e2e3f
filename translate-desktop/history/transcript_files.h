#pragma once
// The files behind the history and transcript commands: which paths the page may name, reading a transcript back,
// and the remembered save path in save_path.txt.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace voxantra::transcript_files {

// Files larger than this are refused when read.
inline constexpr std::uint64_t kMaxReadBytes = 16 * 1024 * 1024;

inline constexpr std::string_view kNotPermitted = "path not permitted";

// save_path.txt in the application's config folder.
std::filesystem::path save_path_file();

// The remembered path: the file's text trimmed of white space; none when the file is missing, unreadable, not
// UTF-8 or blank.
std::optional<std::string> remembered_save_path();

// A path the page may read or write: one the user picked in a native dialog in this run, or the remembered path.
bool permitted(std::string_view path);

// The whole file as UTF-8 text; the empty text when it does not exist. Regular files only, up to kMaxReadBytes, and
// a symbolic link is not followed. The error is the cause alone ("Is a directory (os error 21)").
Result<std::string, std::string> read_text(const std::string& path);

}  // namespace voxantra::transcript_files
