#pragma once
// What the application lists and the application capture need to know about the running processes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace voxantra {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
  // The executable's file name (invalid UTF-8 replaced); empty when it cannot be read.
  std::string name;
  // The command line as given to the program; empty when it is not available.
  std::vector<std::string> args;
};

// Every user-space process (kernel threads are left out), in ascending process id.
std::vector<ProcessInfo> take_process_snapshot();

bool process_exists(std::uint32_t pid);

// One process as the snapshot gives it; none when it is gone or a kernel thread.
std::optional<ProcessInfo> read_process(std::uint32_t pid);
// When the process started (clock ticks after boot), telling it from a later process that got the same id; none
// when it is gone. One small read.
std::optional<std::uint64_t> process_start_ticks(std::uint32_t pid);

// True when `pid` is `root` or one of its descendants (followed through the parent links as they are now).
bool is_in_process_tree(std::uint32_t pid, std::uint32_t root);

}  // namespace voxantra
