/*
 * Keeps one process-wide set of path strings behind a mutex held for each access; an empty path is
 * neither stored nor found.
 */
#include "base/chosen_paths.h"

#include <mutex>
#include <set>

namespace voxantra::chosen_paths {
namespace {

struct Registry {
  std::mutex mutex;
  // The transparent comparator lets a string_view be looked up without building a string.
  std::set<std::string, std::less<>> paths;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void remember(std::string path) {
  if (path.empty()) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.paths.insert(std::move(path));
}

bool contains(std::string_view path) {
  if (path.empty()) return false;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.paths.find(path) != r.paths.end();
}

void forget_all() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.paths.clear();
}

}  // namespace voxantra::chosen_paths
