#pragma once
// Test support: makes the in-tree fake browser (fake_browser.py) the desktop's default handler of https and http
// addresses in a profile, the way a user's own choice is stored: a desktop entry in $XDG_DATA_HOME/applications
// and the default in $XDG_CONFIG_HOME/mimeapps.list. Each address it is opened with is appended to `log`.
#include <filesystem>
#include <fstream>
#include <string>

namespace voxantra::testing {

inline constexpr const char* kFakeBrowserEntry = "voxantra-test-browser.desktop";

inline bool install_fake_browser(const std::filesystem::path& config_home, const std::filesystem::path& data_home,
                                 const std::filesystem::path& program, const std::filesystem::path& log) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(data_home / "applications", ec);
  fs::create_directories(config_home, ec);
  // Exec quoting: every argument in double quotes (the paths here hold no quote, backslash, '$' or '`').
  std::ofstream entry(data_home / "applications" / kFakeBrowserEntry);
  entry << "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
        << "Exec=\"" << program.string() << "\" --log \"" << log.string() << "\" %u\n"
        << "MimeType=x-scheme-handler/https;x-scheme-handler/http;\n";
  std::ofstream defaults(config_home / "mimeapps.list");
  defaults << "[Default Applications]\nx-scheme-handler/https=" << kFakeBrowserEntry
           << "\nx-scheme-handler/http=" << kFakeBrowserEntry << "\n";
  return entry.good() && defaults.good();
}

}  // namespace voxantra::testing
