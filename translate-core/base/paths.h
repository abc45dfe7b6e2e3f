#pragma once
// Where the application keeps its files on Linux.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace voxantra::paths {

// The roaming application-data folder: $XDG_CONFIG_HOME when set and absolute, else $HOME/.config; none when neither
// can be found (callers then use the current directory).
std::optional<std::filesystem::path> roaming_folder();

// The roaming folder, or "." when it cannot be found.
std::filesystem::path roaming_folder_or_current();

// Base of the diagnostic folder: APPDATA, else XDG_CONFIG_HOME (each counts when set and valid UTF-8, even empty),
// else the temporary folder ($TMPDIR or /tmp).
std::filesystem::path diagnostic_base();

// The per-user data folder for web storage: $XDG_DATA_HOME when absolute, else $HOME/.local/share.
std::optional<std::filesystem::path> data_folder();

// A file path as text for the page (JSON text is Unicode): a path that is UTF-8 as it stands, else its file URI
// ("file:///tmp/caf%E9.txt"), which keeps every byte.
std::string page_text_of_path(std::string_view path);
// The path a page text names: the bytes of a file URI made by page_text_of_path, else the text itself.
std::string path_of_page_text(std::string_view text);

inline constexpr const char* kAppFolder = "Voxantra";
inline constexpr const char* kDiagnosticFolder = "ky-velmora";
inline constexpr const char* kLogFile = "voxantra.log";

}  // namespace voxantra::paths
