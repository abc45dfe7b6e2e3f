/*
 * Decides which paths the page may use and reads transcripts for it. A path passes when it was
 * picked in this run or equals the one kept in save_path.txt, which is read again whenever the
 * picked list does not settle the question. read_text does not ask for permission itself, so
 * callers check permitted first.
 */
#include "history/transcript_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "base/chosen_paths.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "text/text_utils.h"

namespace voxantra::transcript_files {
namespace {

// Closes the descriptor on each return path of read_text; -1 means the open failed and there is
// nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::filesystem::path save_path_file() {
  return paths::roaming_folder_or_current() / paths::kAppFolder / "save_path.txt";
}

std::optional<std::string> remembered_save_path() {
  auto text = read_file(save_path_file());
  if (!text || !utf8::is_valid(text.value())) return std::nullopt;
  std::string_view trimmed = text::trim(text.value());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool permitted(std::string_view path) {
  if (chosen_paths::contains(path)) return true;
  auto remembered = remembered_save_path();
  // The stored text may be a file URI, so it is turned back into a path before comparing.
  return remembered && paths::path_of_page_text(*remembered) == path;
}

Result<std::string, std::string> read_text(const std::string& path) {
  // Not following a link, and not waiting for a writer on a FIFO.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return std::string();
    return make_err(os_error_text(err));
  }
  struct stat st {};
  // Asks the open descriptor and not the path, so the checks apply to the very file that is read.
  if (::fstat(file.fd, &st) != 0) return make_err(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return make_err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return make_err(std::string("not a regular file"));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) {
    return make_err(std::string("file is larger than 16 MiB"));
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_err(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // The file may grow while it is read.
    if (out.size() > kMaxReadBytes) return make_err(std::string("file is larger than 16 MiB"));
  }
  // Checked on the whole text, because a character may be split between two reads.
  if (!utf8::is_valid(out)) return make_err(std::string("stream did not contain valid UTF-8"));
  return out;
}

}  // namespace voxantra::transcript_files
