/*
 * The constructor makes a unique root and sets XDG_CONFIG_HOME to a folder below it; the
 * destructor restores the variable and deletes the root. The environment belongs to the whole
 * process, so objects with overlapping lives must end in reverse order of creation.
 */
#pragma once
// Test helper: points the roaming folder at a fresh temporary folder for the life of the object.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "audio/eq/eq_paths.h"

namespace voxantra::testing {

class EqTestFolder {
 public:
  // `nested` adds folders below the temporary root that do not exist yet.
  explicit EqTestFolder(const std::string& nested = "config") {
    // mkdtemp replaces the X characters in place and therefore needs a writable buffer.
    std::string tmpl = (std::filesystem::temp_directory_path() / "eq-test-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) saved_ = v;
    config_ = root_ / nested;
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  ~EqTestFolder() {
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    // The overload with an error code keeps a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would delete the folder and restore the variable twice.
  EqTestFolder(const EqTestFolder&) = delete;
  EqTestFolder& operator=(const EqTestFolder&) = delete;

  std::filesystem::path folder() const { return config_ / kEqFolderName; }
  std::filesystem::path settings_file() const { return folder() / kEqSettingsFileName; }
  std::filesystem::path advanced_file() const { return folder() / kEqAdvancedFileName; }

  static void write(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the content is written out
    // before a loader opens the file.
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path config_;
  std::optional<std::string> saved_;
};

}  // namespace voxantra::testing
