#pragma once
// Replacing a file so that a crash or a full disk never leaves it half written: the new content goes to a temporary
// file in the same folder, is flushed to disk, and is renamed over the old one.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace voxantra {

// The error text is the system's message (e.g. "No space left on device (os error 28)").
Status<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content);

// The same for a file the user chose: an existing file keeps its permission bits (a new one gets 0644), and a path
// that is a symbolic link is refused ("Too many levels of symbolic links (os error 40)") instead of being replaced
// or followed.
Status<std::string> replace_user_file(const std::filesystem::path& path, std::string_view content);

// Reads a whole file. The error text is the system's message.
Result<std::string, std::string> read_file(const std::filesystem::path& path);

// "{strerror} (os error {n})".
std::string os_error_text(int err);

}  // namespace voxantra
