#pragma once
// Where the equalizer files live: the folder "ky-velmora" in the roaming folder (the current directory when that
// cannot be found). Each call creates the folder with any missing parents; a failure to create it is left for the
// read or write that follows to report.
#include <filesystem>

namespace voxantra {

inline constexpr const char* kEqFolderName = "ky-velmora";
inline constexpr const char* kEqSettingsFileName = "eq_settings.json";
inline constexpr const char* kEqAdvancedFileName = "eq_advanced.json";

std::filesystem::path eq_settings_path();
std::filesystem::path eq_advanced_path();

}  // namespace voxantra
