/*
 * Exercises the shared path set for exact matching and for inserts from several threads. The set
 * outlives each test, so both tests clear it before and after use.
 */
#include "base/chosen_paths.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace voxantra {
namespace {

TEST(ChosenPaths, OnlyTheExactPathsPickedAreKnown) {
  chosen_paths::forget_all();
  chosen_paths::remember("/home/u/notes/lesson.txt");
  chosen_paths::remember("");  // a cancelled dialog names nothing
  // Only the first row may match: a doubled or trailing slash, another letter case or a relative
  // form makes a different string.
  const std::pair<const char*, bool> cases[] = {
      {"/home/u/notes/lesson.txt", true},           {"/home/u/notes/other.txt", false},
      {"/home/u/notes/../notes/lesson.txt", false}, {"/home/u/notes//lesson.txt", false},
      {"/home/u/notes/lesson.txt/", false},         {"notes/lesson.txt", false},
      {"/home/u/notes/Lesson.txt", false},          {"", false},
  };
  for (const auto& [path, known] : cases) EXPECT_EQ(chosen_paths::contains(path), known) << path;
  chosen_paths::forget_all();
  EXPECT_FALSE(chosen_paths::contains("/home/u/notes/lesson.txt"));
}

TEST(ChosenPaths, RemembersFromManyThreadsAtOnce) {
  chosen_paths::forget_all();
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) chosen_paths::remember("/t" + std::to_string(t) + "/" + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  // Samples two of the 800 inserted paths, after the joins have ensured that every insert is
  // finished.
  EXPECT_TRUE(chosen_paths::contains("/t3/199"));
  EXPECT_TRUE(chosen_paths::contains("/t0/0"));
  chosen_paths::forget_all();
}

}  // namespace
}  // namespace voxantra
