/*
 * Turns a verified download into the running program. start_update compares the requested path
 * with the verified one, opens the file once and uses that descriptor for the type check, the hash
 * and the copy, so all three see the same file. With an AppImage to replace, replace_appimage puts
 * a checked copy under its name and that name is started; otherwise the downloaded file itself is.
 * start_delayed_exit is separate and is meant to follow a successful start, since it ends the
 * process whatever happened before.
 */
#include "account/installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "account/sha256_stream.h"
#include "base/atomic_file.h"
#include "base/log.h"

extern char** environ;

namespace voxantra {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUpdateTarget = "didivaziv_ezeruda_viz::updater";

// Closes its descriptor at the end of the scope, which covers the early error returns; -1 means
// nothing is held. Keep it in place: a copy would close the same number twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Result<std::string, std::string> fail(const std::string& why) { return make_err("Failed to start installer: " + why); }

Status<std::string> copy_all(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_err(os_error_text(errno));
    if (n == 0) return ok_unit();
    std::string_view rest(buffer.data(), static_cast<std::size_t>(n));
    // write may take fewer bytes than offered, so the written part is dropped from the front and
    // the rest is offered again until the block is gone.
    while (!rest.empty()) {
      const ssize_t w = ::write(to, rest.data(), rest.size());
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return make_err(os_error_text(errno));
      rest.remove_prefix(static_cast<std::size_t>(w));
    }
  }
}

// Copies the verified file beside `target`, checks the copy, and renames it over `target`.
Status<std::string> replace_appimage(int verified_fd, const std::string& digest, const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const fs::path temp = folder / (".Voxantra-update-" + std::to_string(::getpid()) + ".AppImage");
  // The copy is made in the target's own folder because rename cannot cross file systems. O_EXCL
  // refuses a name that already exists instead of writing into that file.
  Fd out{::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755)};
  if (out.fd < 0) return make_err("cannot write beside " + target.string() + ": " + os_error_text(errno));
  // Callers turn errno into text before this runs, so the removal cannot change the reported
  // reason; a failed removal is ignored in favour of that reason.
  auto undo = [&](std::string why) -> Status<std::string> {
    std::error_code ec;
    fs::remove(temp, ec);
    return make_err(std::move(why));
  };
  // The umask trims the mode given to open: with 077, 0755 becomes 0700. fchmod is not subject to
  // it.
  if (::fchmod(out.fd, 0755) != 0) return undo(os_error_text(errno));
  // start_update has already read this descriptor to its end while hashing; without the rewind
  // nothing would be copied.
  if (::lseek(verified_fd, 0, SEEK_SET) < 0) return undo(os_error_text(errno));
  if (auto copied = copy_all(verified_fd, out.fd); !copied) return undo("copy failed: " + copied.error());
  // The data is flushed before the rename, so that a crash does not leave the AppImage's name on a
  // file whose contents never reached the disk.
  if (::fsync(out.fd) != 0) return undo(os_error_text(errno));
  if (::lseek(out.fd, 0, SEEK_SET) < 0) return undo(os_error_text(errno));
  auto copy_digest = sha256_of_fd(out.fd);
  if (!copy_digest) return undo(copy_digest.error());
  // Hashing the copy also catches a source that changed after start_update hashed it. The target
  // is still untouched at this point.
  if (copy_digest.value() != digest) return undo("the copy does not match the verified update");
  if (::rename(temp.c_str(), target.c_str()) != 0) return undo(os_error_text(errno));
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // The new file is already in place here, so a failure to sync the folder does not count as a
  // failed install.
  if (dir.fd >= 0) (void)::fsync(dir.fd);
  return ok_unit();
}

// Starts `program` without arguments in a session of its own, with only descriptors 0, 1 and 2.
Status<std::string> spawn_detached(const std::string& program) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  // A signal mask survives exec; the empty set keeps signals blocked in this thread from staying
  // blocked in the new program.
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return make_err(os_error_text(rc));
  return ok_unit();
}

}  // namespace

Result<std::string, std::string> start_update(const InstallPlan& plan) {
  struct stat entry {};
  if (::lstat(plan.installer_path.c_str(), &entry) != 0) {
    return make_err("Installer not found: " + plan.installer_path);
  }
  // Compared as paths, so a doubled separator makes no difference.
  if (!plan.verified || fs::path(plan.installer_path) != plan.verified->path) return fail("not the verified update");
  VOX_LOG_INFO(kUpdateTarget, "[UPDATE] installing from {}", plan.installer_path);

  Fd verified{::open(plan.installer_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (verified.fd < 0) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(verified.fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not the verified update");
  auto digest = sha256_of_fd(verified.fd);
  if (!digest) return fail(digest.error());
  if (digest.value() != plan.verified->sha256) return fail("the update file changed since it was verified");

  std::string program = plan.installer_path;
  if (plan.appimage && !plan.appimage->empty()) {
    if (auto replaced = replace_appimage(verified.fd, plan.verified->sha256, *plan.appimage); !replaced) {
      return fail(replaced.error());
    }
    program = *plan.appimage;
  }
  if (auto started = spawn_detached(program); !started) return fail(started.error());
  return program;
}

void start_delayed_exit(std::chrono::milliseconds delay, std::function<void()> shutdown) {
  std::thread([delay, shutdown = std::move(shutdown)] {
    std::this_thread::sleep_for(delay);
    if (shutdown) shutdown();
    logging::flush_all();
    std::fflush(nullptr);
    // _Exit skips exit handlers and static destructors, which could otherwise run while other
    // threads still work. It does not flush stdio either, hence the two flushes before it.
    std::_Exit(0);
  }).detach();
}

}  // namespace voxantra
