/*
 * Holds a process-wide list of window ids behind one mutex; publishing an id twice or withdrawing
 * an unknown one changes nothing, and readers get a copy.
 */
#include "capture/own_windows.h"

#include <algorithm>
#include <mutex>

namespace voxantra {
namespace {

std::mutex g_mutex;
// The reference may be used only while g_mutex is held.
std::vector<std::uint64_t>& registry() {
  static std::vector<std::uint64_t> ids;
  return ids;
}

}  // namespace

void publish_own_window(std::uint64_t id) {
  std::lock_guard lock(g_mutex);
  auto& ids = registry();
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

void withdraw_own_window(std::uint64_t id) {
  std::lock_guard lock(g_mutex);
  auto& ids = registry();
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

std::vector<std::uint64_t> own_windows() {
  std::lock_guard lock(g_mutex);
  return registry();
}

}  // namespace voxantra
