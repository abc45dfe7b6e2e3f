#pragma once
// Replacing a file so that a crash or a full disk never leaves it half written: the new content goes to a temporary
// file in the same folder, is flushed to disk, and is renamed over the old one.
#include <cstddef>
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

// The same for a file only its owner may read or change (mode 0600 from the start, also for the temporary file).
Status<std::string> write_private_file_atomically(const std::filesystem::path& path, std::string_view content);

// Reads a whole file. The error text is the system's message.
Result<std::string, std::string> read_file(const std::filesystem::path& path);

// Reads a whole regular file of at most `max_bytes` bytes, never waiting on a pipe or device. The error text is the
// system's message, or says the file is not a regular file or is larger than the cap.
Result<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

// "{strerror} (os error {n})".
std::string os_error_text(int err);

}  // namespace voxantra
