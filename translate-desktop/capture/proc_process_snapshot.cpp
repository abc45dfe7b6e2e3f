// Process information from /proc.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "base/atomic_file.h"
#include "base/utf8.h"
#include "capture/process_snapshot.h"

namespace voxantra {
namespace {

constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

std::string proc_path(std::uint32_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

struct StatFields {
  std::string comm;
  std::uint32_t parent_pid = 0;
  unsigned long flags = 0;
  std::uint64_t start_ticks = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid pgrp session tty tpgid flags ..."; comm may itself hold spaces and
// parentheses, so the fields start after the last ')'. A /proc file may vanish while it is read (its process ends):
// that is an absent value, never an exception.
std::optional<StatFields> read_stat(std::uint32_t pid) {
  auto text = read_file(proc_path(pid, "stat"));
  if (!text) return std::nullopt;
  const auto open = text->find('(');
  const auto close = text->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  StatFields f;
  f.comm = text->substr(open + 1, close - open - 1);
  std::istringstream rest(text->substr(close + 1));
  std::string state, pgrp, session, tty, tpgid;
  if (!(rest >> state >> f.parent_pid >> pgrp >> session >> tty >> tpgid >> f.flags)) return std::nullopt;
  // Fields 10 to 21 (fault counts, times, priority, nice, threads, itimer), then the start time.
  std::string skipped;
  for (int k = 0; k < 12; ++k) rest >> skipped;
  if (!(rest >> f.start_ticks)) f.start_ticks = 0;
  return f;
}

std::vector<std::string> read_args(std::uint32_t pid) {
  std::vector<std::string> args;
  auto text = read_file(proc_path(pid, "cmdline"));
  if (!text || text->empty()) return args;
  std::size_t start = 0;
  while (start < text->size()) {
    auto end = text->find('\0', start);
    if (end == std::string::npos) end = text->size();
    args.push_back(utf8::to_valid_lossy(std::string_view(*text).substr(start, end - start)));
    start = end + 1;
  }
  return args;
}

// The executable's file name from the exe link; the kernel's short name when the link cannot be read (another
// user's process, or one whose program file is gone).
std::string executable_name(std::uint32_t pid, const std::string& comm) {
  char buf[PATH_MAX];
  const auto n = ::readlink(proc_path(pid, "exe").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return utf8::to_valid_lossy(comm);
  std::string_view target(buf, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.substr(target.size() - kDeleted.size()) == kDeleted) {
    target.remove_suffix(kDeleted.size());
  }
  const auto slash = target.rfind('/');
  return utf8::to_valid_lossy(slash == std::string_view::npos ? target : target.substr(slash + 1));
}

std::optional<std::uint32_t> parse_pid(const char* text) {
  std::uint32_t pid = 0;
  const char* end = text + std::char_traits<char>::length(text);
  auto [p, ec] = std::from_chars(text, end, pid);
  if (ec != std::errc() || p != end || pid == 0) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<ProcessInfo> read_process(std::uint32_t pid) {
  const auto stat = read_stat(pid);
  if (!stat || (stat->flags & kKernelThreadFlag)) return std::nullopt;  // gone meanwhile, or a kernel thread
  ProcessInfo p;
  p.pid = pid;
  p.parent_pid = stat->parent_pid;
  p.name = executable_name(pid, stat->comm);
  p.args = read_args(pid);
  return p;
}

std::optional<std::uint64_t> process_start_ticks(std::uint32_t pid) {
  const auto stat = read_stat(pid);
  if (!stat) return std::nullopt;
  return stat->start_ticks;
}

std::vector<ProcessInfo> take_process_snapshot() {
  std::vector<ProcessInfo> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir.get())) {
    const auto pid = parse_pid(entry->d_name);
    if (!pid) continue;
    if (auto p = read_process(*pid)) out.push_back(std::move(*p));
  }
  std::sort(out.begin(), out.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
  return out;
}

bool process_exists(std::uint32_t pid) {
  return pid != 0 && ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0;
}

bool is_in_process_tree(std::uint32_t pid, std::uint32_t root) {
  std::set<std::uint32_t> visited;  // a parent chain can only loop if /proc changes under us; stay finite anyway
  while (pid != 0 && visited.insert(pid).second) {
    if (pid == root) return true;
    const auto stat = read_stat(pid);
    if (!stat) return false;
    pid = stat->parent_pid;
  }
  return false;
}

}  // namespace voxantra
