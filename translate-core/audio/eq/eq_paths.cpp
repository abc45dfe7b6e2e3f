/*
 * Builds the paths of the two equalizer files; both go through one helper that creates the folder,
 * so merely asking for a path can change the disk.
 */
#include "audio/eq/eq_paths.h"

#include <system_error>

#include "base/paths.h"

namespace voxantra {
namespace {

std::filesystem::path eq_folder() {
  auto folder = paths::roaming_folder_or_current() / kEqFolderName;
  std::error_code ignored;
  // With an error code a failed creation does not throw.
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

}  // namespace

std::filesystem::path eq_settings_path() { return eq_folder() / kEqSettingsFileName; }
std::filesystem::path eq_advanced_path() { return eq_folder() / kEqAdvancedFileName; }

}  // namespace voxantra
