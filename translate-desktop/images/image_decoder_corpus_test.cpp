// Replays the decoders' fuzz seeds: every seed decodes or is refused cleanly, and a picture that decodes has the
// bytes its size says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "images/fuzz/image_decoder_fuzz_case.h"

namespace voxantra {
namespace {

TEST(ImageDecoderCorpus, EverySeedDecodesOrIsRefused) {
  std::size_t seen = 0, decoded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VOX_IMAGE_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = fuzzing::decode_one(bytes);
    ++seen;
    if (!image) continue;
    ++decoded;
    EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * image->height * 4) << entry.path();
  }
  EXPECT_GT(seen, 8u);
  EXPECT_GE(decoded, 4u);  // one seed of each format is a whole picture
}

}  // namespace
}  // namespace voxantra
