// Replays the fuzz seed corpus through the reader: nothing may crash, and whatever parses must survive a write and
// a second parse unchanged.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/atomic_file.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace voxantra::json {
namespace {

TEST(JsonCorpus, EverySeedParsesOrFailsCleanly) {
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VOX_JSON_CORPUS)) {
    auto text = read_file(entry.path());
    ASSERT_TRUE(text.ok());
    auto v = parse(text.value());
    ++seen;
    if (!v) continue;
    auto again = parse(write_compact(v.value()));
    ASSERT_TRUE(again.ok()) << entry.path();
    EXPECT_EQ(again.value(), v.value()) << entry.path();
  }
  EXPECT_GT(seen, 5u);
}

}  // namespace
}  // namespace voxantra::json
