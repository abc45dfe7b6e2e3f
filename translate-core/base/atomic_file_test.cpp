/*
 * Exercises the writers and readers on real files below the test temporary directory. Tests that
 * write there first clear a folder of their own, so leftovers of an earlier run cannot upset the
 * results. Failures are provoked with real system conditions, a file-size limit and a FIFO among
 * them, and two tests count folder entries to detect a forgotten temporary file.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
  // The iterator also lists dot files, so a leftover temporary file would make this 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(AtomicFile, FailedWriteKeepsTheOldFileAndNoTemporary) {
  // A file-size limit makes the write fail part-way, as a full disk would (and works for root too).
  auto dir = std::filesystem::path(testing::TempDir()) / "atomic_file_full";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto path = dir / "f.json";
  ASSERT_TRUE(write_file_atomically(path, "old").ok());
  // Passing the limit raises SIGXFSZ, which ends the process by default; when it is ignored, write
  // fails with EFBIG instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Of the 29 bytes, the first write can store 8 and the next one fails. Only the soft limit is
  // lowered, so it can be raised again afterwards.
  small.rlim_cur = 8;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto r = write_file_atomically(path, "new content that does not fit");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  // Checks wait until the limit and handler are restored, because a failing ASSERT leaves the test
  // at once.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(path).value(), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(AtomicFile, ReadOfMissingFileGivesTheSystemText) {
  auto r = read_file("/nonexistent/for/sure");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(AtomicFile, CappedReadTakesOnlyRegularFilesUpToTheCap) {
  auto dir = std::filesystem::path(testing::TempDir()) / "atomic_file_capped";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "folder");
  ASSERT_TRUE(write_file_atomically(dir / "eight", "12345678").ok());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::size_t cap;
    std::optional<std::string> text;  // none: an error
  };
  // The same eight-byte file at caps 8 and 7 pins the boundary: equal to the cap passes, one byte
  // over fails.
  for (const Case& c : std::vector<Case>{
           {"eight", 8, "12345678"},
           {"eight", 7, std::nullopt},
           {"missing", 8, std::nullopt},
           {"folder", 8, std::nullopt},
           {"fifo", 8, std::nullopt},  // not waited on for a writer
       }) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.cap));
    auto r = read_file(dir / c.name, c.cap);
    // Must be an ASSERT: the value is read below only if the outcome matched.
    ASSERT_EQ(r.ok(), c.text.has_value());
    if (c.text) {
      EXPECT_EQ(r.value(), *c.text);
    }
  }
  EXPECT_EQ(read_file(dir / "eight", 7).error(), "larger than 7 bytes");
}

TEST(AtomicFile, PrivateFileIsTheOwnersOnly) {
  auto dir = std::filesystem::path(testing::TempDir()) / "atomic_file_private";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto path = dir / "token";
  // Starting from a 0644 file shows that the private writer does not inherit the old permission
  // bits.
  ASSERT_TRUE(write_file_atomically(path, "old").ok());
  ASSERT_TRUE(write_private_file_atomically(path, "secret").ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(path).value(), "secret");
}

}  // namespace
}  // namespace voxantra
