/*
 * Chooses a way to capture a screen region and, when that is a program, runs it as a child process
 * and collects its picture. The search yields a SnipTool, either a command line or the portal
 * marker, and run_snip_tool turns it into a SnipOutput. The picture comes from the child's
 * standard output or from a file in a temporary folder, while its error output goes into the
 * detail text. One deadline covers both reading the output and waiting for the exit. A cancel or a
 * timeout is an ok result with no picture; failing to start is an error.
 */
#include "images/snip_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "images/snip_portal.h"

extern char** environ;

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// There is no quoting, so an argument cannot contain a space. Text of spaces alone gives an empty
// list, which the caller has to check for.
std::vector<std::string> split_spaces(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Empty entries are skipped, not read as the current folder: for "/a::/b" and maim it tries
// /a/maim and then /b/maim. The first match wins.
std::optional<std::string> on_path(const std::string& program, const std::string& path_list) {
  std::size_t start = 0;
  while (start <= path_list.size()) {
    const std::size_t end = path_list.find(':', start);
    const std::string dir = path_list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) {
      std::string candidate = dir;
      candidate.append("/").append(program);
      struct stat st {};
      // Folders usually carry the execute bit too, so the check for a regular file is needed
      // beside access().
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Owns one descriptor, with -1 for none, and closes it at the end of the scope. It must not be
// copied, or both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

// Line ends at the tail are dropped first, so "a\nb\r\n" gives "b" and not an empty line.
std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  const auto nl = t.find_last_of('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

}  // namespace

std::optional<SnipTool> find_snip_tool(const std::optional<std::string>& override_command, const std::string& path_list,
                                       bool portal_on_bus) {
  if (override_command && !override_command->empty()) {
    auto argv = split_spaces(*override_command);
    // A setting of spaces alone finds no tool at all; it does not fall through to the portal or
    // the known programs.
    if (argv.empty()) return std::nullopt;
    // A command with a slash is used without a check, so a wrong path shows up as a start error in
    // run_snip_tool.
    if (argv[0].find('/') == std::string::npos) {
      auto found = on_path(argv[0], path_list);
      if (!found) return std::nullopt;
      argv[0] = *found;
    }
    return SnipTool{fs::path(argv[0]).filename().string(), argv};
  }
  if (portal_on_bus) return SnipTool{kScreenshotPortalName, {}, true};
  struct Known {
    const char* program;
    std::vector<std::string> args;
  };
  // The order is the order of preference. Entries with "%f" write to the file we name, the others
  // print the PNG on standard output.
  const Known known[] = {{"gnome-screenshot", {"-a", "-f", "%f"}},
                         {"spectacle", {"-b", "-n", "-r", "-o", "%f"}},
                         {"flameshot", {"gui", "--raw"}},
                         {"maim", {"-s"}}};
  for (const Known& k : known) {
    if (auto found = on_path(k.program, path_list)) {
      std::vector<std::string> argv{*found};
      argv.insert(argv.end(), k.args.begin(), k.args.end());
      return SnipTool{k.program, argv};
    }
  }
  return std::nullopt;
}

std::optional<SnipTool> find_snip_tool(bool with_portal) {
  const char* override_command = std::getenv("VOXANTRA_SNIP_TOOL");
  const char* path = std::getenv("PATH");
  // An empty variable counts as not set. The bus is asked last, and not at all when a setting
  // exists or the portal is left out.
  const bool overridden = override_command && *override_command;
  return find_snip_tool(overridden ? std::optional<std::string>(override_command) : std::nullopt,
                        path ? path : "/usr/bin:/bin", with_portal && !overridden && screenshot_portal_on_bus());
}

Result<SnipOutput, std::string> run_snip_tool(const SnipTool& tool, const SnipLimits& limits) {
  // This has to come before the check for an empty command, because the portal's entry has no
  // arguments either.
  if (tool.portal) return run_portal_screenshot(limits);
  if (tool.argv.empty()) return make_err(std::string(kNoSnipToolText));
  // A private folder for the tool's file: nobody else can plant or read the picture.
  std::string dir_template = (fs::temp_directory_path() / "voxantra-snip-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so the folder's name can be read from it only
  // after this call.
  if (!::mkdtemp(dir_template.data())) return make_err(std::string(std::strerror(errno)));
  const fs::path dir = dir_template;
  // Removes the folder on each way out of the function, early errors included. The error code form
  // is used so that the destructor does not throw.
  struct RemoveDir {
    fs::path dir;
    ~RemoveDir() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove_dir{dir};
  const std::string out_file = (dir / "region.png").string();

  bool to_file = false;
  std::vector<std::string> args = tool.argv;
  for (auto& a : args) {
    // The search goes on behind the inserted path, so a "%f" that happened to be part of that path
    // is not replaced again.
    for (auto at = a.find("%f"); at != std::string::npos; at = a.find("%f", at + out_file.size())) {
      a.replace(at, 2, out_file);  // also inside an argument ("--file=%f")
      to_file = true;
    }
  }
  // These pointers lead into the strings of `args`, which must stay unchanged until the spawn.
  // posix_spawn needs the null at the end.
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // The close-on-exec flag keeps the pipe ends out of other children. The copies that dup2 makes
  // at 1 and 2 do not carry the flag, so this tool keeps those.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return make_err(std::string(std::strerror(errno)));
  Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return make_err(std::string(std::strerror(errno)));
  Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they are added: the pipes must be copied to 1 and 2 before
  // everything from 3 up is closed.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own makes the child's pid a process group id too, which the kill of -pid
  // below relies on. Signal mask and handlers are reset because a child would otherwise inherit
  // blocked or ignored signals, SIGTERM among them.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  pid_t pid = -1;
  // posix_spawn returns the error number and does not report it through errno.
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return make_err(std::string(std::strerror(rc)));
  // Our write ends must be closed now; while they are open the reads see no end of file, and the
  // loop would run to the time limit.
  out_w.reset();
  err_w.reset();

  SnipOutput result;
  std::string errors;
  const auto deadline = Clock::now() + limits.time_limit;
  bool timed_out = false;
  char buf[65536];
  // Both pipes are drained together, so a tool that writes a lot to one cannot block while we wait
  // on the other.
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    // poll skips negative descriptors, so a pipe already closed can stay in the array.
    pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      Fd& fd = i == 0 ? out_r : err_r;
      if (fd.fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fd.fd, buf, sizeof buf);
      if (got <= 0) {
        fd.reset();
        continue;
      }
      if (i == 0) {
        if (result.png.size() + static_cast<std::size_t>(got) > limits.max_output) {
          result.too_large = true;
          fd.reset();  // the tool gets a broken pipe
        } else {
          result.png.insert(result.png.end(), buf, buf + got);
        }
      } else if (errors.size() < 65536) {
        // Past the cap the text is still read but dropped, so the tool does not block on a full
        // pipe.
        errors.append(buf, static_cast<std::size_t>(got));
      }
    }
  }

  int status = 0;
  // Asks for the exit before it looks at the clock, so one attempt is made even when `until` has
  // passed. It returns false only when the time is up with the child still running.
  auto reap_until = [&](Clock::time_point until) {
    for (;;) {
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) return true;
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // A tool can close its outputs and go on running, so its exit is awaited up to the same
  // deadline.
  if (timed_out || !reap_until(deadline)) {
    timed_out = true;
    ::kill(-pid, SIGTERM);  // the tool's whole session
    ::kill(pid, SIGTERM);
    if (!reap_until(Clock::now() + limits.kill_grace)) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      // Even after SIGKILL the wait has a bound, so a child that cannot be reaped does not hold
      // the caller forever.
      reap_until(Clock::now() + std::chrono::seconds(10));
    }
  }
  result.detail = timed_out ? "no region within the time limit; the tool was ended" : describe_status(status);
  if (const std::string line = last_line(errors); !line.empty()) result.detail += ": " + line;
  // Bytes that arrived before the limit may be half a picture, so they are dropped.
  if (timed_out) {
    result.png.clear();
    return result;
  }
  // When the tool was given a file name, what it printed is not the picture, and the file replaces
  // it.
  if (to_file) {
    result.png.clear();
    // Whatever the tool left at the name: never a link, never a pipe that would block, never more than the limit
    // (the size checked first can still grow while it is read).
    Fd file{::open(out_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the same file that is read below.
    // If the tool wrote no file, the open fails and the picture stays empty, which means a cancel.
    if (file.fd >= 0 && ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode)) {
      if (static_cast<std::uint64_t>(st.st_size) > limits.max_output) {
        result.too_large = true;
      } else {
        for (ssize_t got; (got = ::read(file.fd, buf, sizeof buf)) > 0;) {
          if (result.png.size() + static_cast<std::size_t>(got) > limits.max_output) {
            result.too_large = true;
            result.png.clear();
            break;
          }
          result.png.insert(result.png.end(), buf, buf + got);
        }
      }
    }
  }
  return result;
}

}  // namespace voxantra
