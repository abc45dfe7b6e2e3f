#pragma once
// Test helper: a child program started without a shell, with its standard input and output on pipes. Closing the
// input (or destroying the object) asks a cooperative child to leave; the destructor also terminates and reaps it.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace voxantra::testing {

class ChildProcess {
 public:
  // argv[0] is the program's path. Answers nothing when it cannot be started.
  static std::optional<ChildProcess> start(const std::vector<std::string>& argv);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // One line of the child's output without its newline; nothing at the end of its output.
  std::optional<std::string> read_line();
  // Ends the child (closes its input, then SIGTERM) and waits for it.
  void stop();
  // Waits for a child that ends by itself; its wait status.
  int wait_exit();

 private:
  ChildProcess(pid_t pid, int in_fd, int out_fd) : pid_(pid), in_fd_(in_fd), out_fd_(out_fd) {}
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
};

// Pids of the direct children of `parent` (from /proc), for programs that start helpers of their own.
std::vector<pid_t> children_of(pid_t parent);

}  // namespace voxantra::testing
