#pragma once
// Test helpers for work that ends on threads of its own: whether a named thread still runs, and a generous wait for
// a condition (never a fixed sleep).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace voxantra::testing {

// Whether a thread of this process carries that name (as /proc shows it: at most 15 bytes).
inline bool thread_named(const std::string& name) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

// Polls `done` until it holds or `limit` passes; answers whether it held.
template <class Condition>
bool wait_until(Condition done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace voxantra::testing
