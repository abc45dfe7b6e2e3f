/*
 * Three writers pick permission bits and share one routine, which fills a temporary file beside
 * the target and renames it into place. Until that rename succeeds the old file is untouched, and
 * a failure after the temporary file exists removes it. Two readers return the whole content: one
 * has no limit, the other refuses anything but a regular file within a byte cap. Errors travel
 * back as text built from errno.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace voxantra {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

namespace {

Status<std::string> write_atomically(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  auto folder = path.parent_path();
  // A bare name such as "f.json" has an empty parent; the folder is needed for the template and
  // again for the directory sync.
  if (folder.empty()) folder = ".";
  std::string name = ".";
  name += path.filename().string();
  // For "f.json" the template is ".f.json.XXXXXX", and mkstemp fills in the X's. Staying in the
  // target's folder keeps the rename within one file system.
  name += ".XXXXXX";
  std::string tmpl = (folder / name).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return make_err(os_error_text(errno));
  // Takes the error by value, so errno is read before close and unlink can overwrite it.
  auto fail = [&](int err) -> Status<std::string> {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return make_err(os_error_text(err));
  };
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // A write may take fewer bytes than asked, so the loop goes on from the first unwritten one.
    done += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file as 0600; fchmod then sets the exact mode, which the umask does not
  // reduce.
  if (::fchmod(fd, mode) != 0) return fail(errno);
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  if (::fsync(fd) != 0) return fail(errno);
  // Handled apart from `fail`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return make_err(os_error_text(err));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return make_err(os_error_text(err));
  }
  // Make the rename itself durable.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // Best effort: the new content is already in place, so a failure here is not reported.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return ok_unit();
}

}  // namespace

Status<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  return write_atomically(path, content, 0644);
}

Status<std::string> write_private_file_atomically(const std::filesystem::path& path, std::string_view content) {
  return write_atomically(path, content, 0600);
}

Status<std::string> replace_user_file(const std::filesystem::path& path, std::string_view content) {
  mode_t mode = 0644;
  struct stat st {};
  // lstat examines a link itself rather than its target, which is what lets the next check refuse
  // it.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return make_err(os_error_text(ELOOP));
    // Keeps the setuid, setgid and sticky bits along with the nine permission bits, and drops the
    // file type.
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return make_err(os_error_text(errno));
  }
  return write_atomically(path, content, mode);
}

Result<std::string, std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_err(os_error_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return make_err(os_error_text(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would block before fstat could refuse
  // it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return make_err(os_error_text(errno));
  auto fail = [fd](std::string why) -> Result<std::string, std::string> {
    ::close(fd);
    return make_err(std::move(why));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(too_large);
  // The size is checked again while reading: the file may grow after fstat.
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    // Checked before appending, so `out` never exceeds the cap; a file of exactly `max_bytes`
    // still passes.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return fail(too_large);
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace voxantra
