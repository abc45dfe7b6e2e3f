/*
 * Keeps one token in memory behind a mutex and mirrors it to an optional file. The constructor
 * reads the file once, and set writes it again when the token changes. Both apply the same check,
 * so a token that the next start would refuse is not written.
 */
#include "capture/kept_restore_token.h"

#include <algorithm>
#include <system_error>

#include "base/atomic_file.h"
#include "base/log.h"
#include "images/image_log.h"

namespace voxantra {
namespace {

// A token as portals make them: printable ASCII without spaces (it goes back to the portal as a D-Bus string).
bool usable(const std::string& token, std::size_t max_bytes) {
  // The two bounds also turn away bytes above 0x7f, whether char is signed (negative, so below '
  // ') or unsigned. A trailing newline is enough to refuse a token.
  return !token.empty() && token.size() <= max_bytes &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

}  // namespace

KeptRestoreToken::KeptRestoreToken(std::filesystem::path file, std::size_t max_bytes)
    : file_(std::move(file)), max_bytes_(max_bytes) {
  if (file_.empty()) return;
  auto text = read_file(file_, max_bytes_);
  if (!text) {
    VOX_LOG_INFO(kScreenTarget, "[SCREEN] No screen-sharing answer kept in {}: {}", file_.string(), text.error());
    return;
  }
  if (!usable(text.value(), max_bytes_)) {
    VOX_LOG_WARN(kScreenTarget, "[SCREEN] The screen-sharing answer kept in {} is unusable; the desktop will ask again",
                 file_.string());
    return;
  }
  token_ = std::move(text).value();
}

std::string KeptRestoreToken::get() {
  std::lock_guard lock(mutex_);
  return token_;
}

void KeptRestoreToken::set(std::string token) {
  std::lock_guard lock(mutex_);
  if (token == token_) return;
  token_ = std::move(token);
  // A token that fails the check still replaces the one in memory, while the file keeps its
  // earlier content.
  if (file_.empty() || !usable(token_, max_bytes_)) return;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);  // a failure shows up in the write below
  auto written = write_private_file_atomically(file_, token_);
  if (!written) {
    VOX_LOG_WARN(kScreenTarget, "[SCREEN] Cannot keep the screen-sharing answer in {}: {}", file_.string(),
                 written.error());
  }
}

}  // namespace voxantra
