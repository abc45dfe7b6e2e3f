#pragma once
// The ScreenCast portal's restore token: the person's answer to the screen-sharing prompt. The portal hands out a
// fresh one with each session start; it is kept in memory for the next live session and, when a file is given, in
// that file for the next start of the program, so the person is asked once. A missing, unreadable, oversized or
// garbled file simply means no token: the desktop then asks again.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>

namespace voxantra {

class KeptRestoreToken {
 public:
  // Reads `file` (none: memory only), at most `max_bytes` of it.
  KeptRestoreToken(std::filesystem::path file, std::size_t max_bytes);

  std::string get();
  // Keeps `token` and replaces the file with it (readable by the owner only); a failed write is logged and the token
  // is still kept for this run.
  void set(std::string token);

 private:
  std::filesystem::path file_;
  std::size_t max_bytes_;
  std::mutex mutex_;  // also keeps two writes of the file in order
  std::string token_;
};

}  // namespace voxantra
