// Replays the frame reader's fuzz corpus as a plain test: nothing crashes and every answer is stable.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/atomic_file.h"
#include "provider/google/protocol/fuzz/server_message_fuzz_case.h"

namespace voxantra {
namespace {

TEST(ServerMessageCorpus, EverySeedReadsOrFailsCleanly) {
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VOX_SERVER_MESSAGE_CORPUS)) {
    auto bytes = read_file(entry.path());
    ASSERT_TRUE(bytes.ok()) << entry.path();
    const std::string& data = bytes.value();
    fuzzing::run_server_message_case(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ++seen;
  }
  EXPECT_GE(seen, 10u);
}

}  // namespace
}  // namespace voxantra
