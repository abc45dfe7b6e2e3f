// Replays the router fuzz corpus as a plain test: nothing crashes and every handled call is answered once.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/eq/eq_test_folder.h"
#include "base/atomic_file.h"
#include "commands/fuzz/router_fuzz_case.h"

namespace voxantra {
namespace {

TEST(RouterCorpus, EverySeedRunsCleanly) {
  testing::EqTestFolder settings_folder;  // the equalizer commands write here
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VOX_ROUTER_CORPUS)) {
    auto bytes = read_file(entry.path());
    ASSERT_TRUE(bytes.ok()) << entry.path();
    const std::string& data = bytes.value();
    fuzzing::run_router_case(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ++seen;
  }
  EXPECT_GE(seen, 8u);
}

}  // namespace
}  // namespace voxantra
