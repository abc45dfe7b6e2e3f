/*
 * Starts a program with posix_spawn, its standard input and output joined to two pipes whose other
 * ends the object owns. Lines are read from one pipe, and closing the other tells the child to
 * leave. stop() and wait_exit() both reap the child and clear the pid, so a later stop(), the
 * destructor's included, does not signal it again.
 */
#include "capture/testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/process_snapshot.h"

extern char** environ;

namespace voxantra::testing {

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these ends out of other children, where a stray copy would hold back the
  // end of file; the dup2 copies below do not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return std::nullopt;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::vector<char*> args;
  args.reserve(argv.size());
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, else read_line() would never see the end of the output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return std::nullopt;
  }
  return ChildProcess(pid, in_pipe[1], out_pipe[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), in_fd_(other.in_fd_), out_fd_(other.out_fd_) {
  // The moved-from object must own nothing, or its destructor would end the child.
  other.pid_ = -1;
  other.in_fd_ = -1;
  other.out_fd_ = -1;
}

ChildProcess::~ChildProcess() { stop(); }

std::optional<std::string> ChildProcess::read_line() {
  std::string line;
  char c;
  while (out_fd_ >= 0) {
    // One byte at a time, so nothing after the newline is taken from the pipe.
    const auto n = read(out_fd_, &c, 1);
    if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

void ChildProcess::stop() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
  // The guard matters: kill() with -1 would signal every process it may reach.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
}

int ChildProcess::wait_exit() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
  int status = -1;
  if (pid_ > 0) waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& p : take_process_snapshot()) {
    if (p.parent_pid == static_cast<std::uint32_t>(parent)) out.push_back(static_cast<pid_t>(p.pid));
  }
  return out;
}

}  // namespace voxantra::testing
