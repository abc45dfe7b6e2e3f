#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace voxantra {
namespace {

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
  auto dir = std::filesystem::path(testing::TempDir()) / "atomic_file_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto path = dir / "f.json";
  ASSERT_TRUE(write_file_atomically(path, "first").ok());
  ASSERT_TRUE(write_file_atomically(path, "second, longer").ok());
  EXPECT_EQ(read_file(path).value(), "second, longer");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  auto dir = std::filesystem::path(testing::TempDir()) / "atomic_file_ro";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto path = dir / "f.json";
  ASSERT_TRUE(write_file_atomically(path, "old").ok());
  ::chmod(dir.c_str(), 0500);
  auto r = write_file_atomically(path, "new");
  ::chmod(dir.c_str(), 0700);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error().find("os error"), std::string::npos);
  EXPECT_EQ(read_file(path).value(), "old");
}

TEST(AtomicFile, ReadOfMissingFileGivesTheSystemText) {
  auto r = read_file("/nonexistent/for/sure");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace voxantra
