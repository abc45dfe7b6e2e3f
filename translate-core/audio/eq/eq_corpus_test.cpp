// Replays the equalizer files' fuzz corpus as a plain test: nothing crashes, and every file that reads writes and
// reads back unchanged.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/eq/fuzz/eq_files_fuzz_case.h"
#include "base/atomic_file.h"

namespace voxantra {
namespace {

TEST(EqFilesCorpus, EverySeedRoundTrips) {
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VOX_EQ_CORPUS)) {
    auto bytes = read_file(entry.path());
    ASSERT_TRUE(bytes.ok()) << entry.path();
    const std::string& data = bytes.value();
    fuzzing::run_eq_files_case(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ++seen;
  }
  EXPECT_GE(seen, 8u);
}

}  // namespace
}  // namespace voxantra
