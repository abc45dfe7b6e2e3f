/*
 * Checks the search that fits a picture into a base64 JPEG budget, and beside it the greeting
 * picture and the resampler. The tests of the search order plug in ScriptedEncoder, which makes up
 * a byte count from size and quality and records each call, so the exact attempts can be compared
 * without compressing anything. Others use the default encoder and read its output back through
 * TurboJPEG.
 */
#include "images/encode_jpeg_for_model.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <functional>
#include <random>
#include <utility>

#include "base/base64.h"
#include "images/greeting_image.h"
#include "images/resample.h"

namespace voxantra {
namespace {

// The defaulted comparison lets a whole list of attempts be checked with one EXPECT_EQ, order
// included.
struct Attempt {
  std::uint32_t width, height;
  int quality;
  friend bool operator==(const Attempt&, const Attempt&) = default;
};

// Writes f(w, h, q) bytes, each the quality, and records every call.
class ScriptedEncoder final : public JpegEncoder {
 public:
  explicit ScriptedEncoder(std::function<std::size_t(std::uint32_t, std::uint32_t, int)> size)
      : size_(std::move(size)) {}
  Status<std::string> encode(const Image& rgb, int quality, std::vector<std::uint8_t>& out) override {
    // The tests pass RGBA pictures in, so this also checks that the search drops alpha before it
    // calls the encoder.
    EXPECT_EQ(rgb.channels, 3u);
    attempts.push_back({rgb.width, rgb.height, quality});
    // The call was recorded just above, so fail_at counts from 1: with fail_at = 3 the third call
    // fails and attempts holds three entries. Zero means no scripted failure.
    if (fail_at && attempts.size() == fail_at) return make_err(std::string("scripted failure"));
    // The fill byte is the quality, so decoding the final text tells which attempt's bytes were
    // kept.
    out.assign(size_(rgb.width, rgb.height, quality), static_cast<std::uint8_t>(quality));
    return ok_unit();
  }
  std::vector<Attempt> attempts;
  std::size_t fail_at = 0;

 private:
  std::function<std::size_t(std::uint32_t, std::uint32_t, int)> size_;
};

Image gray(std::uint32_t w, std::uint32_t h) {
  Image img = Image::blank(w, h, 4);
  std::fill(img.pixels.begin(), img.pixels.end(), 128);
  return img;
}

std::vector<std::uint8_t> decoded(const std::string& text) {
  auto bytes = base64::decode(text);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? bytes.value() : std::vector<std::uint8_t>{};
}

TEST(EncodeJpegForModel, AllAttemptsFitClimbsToEighty) {
  ScriptedEncoder enc([](auto, auto, int) { return 1000; });
  auto text = encode_jpeg_for_model(gray(640, 480), enc);
  ASSERT_TRUE(text.ok());
  std::vector<int> qualities;
  for (const auto& a : enc.attempts) qualities.push_back(a.quality);
  // Each fit moves the lower bound past the midpoint: 20..80 tries 50, 51..80 tries 65, 66..80
  // tries 73, then 77, 79 and 80.
  EXPECT_EQ(qualities, (std::vector<int>{50, 65, 73, 77, 79, 80}));
  EXPECT_EQ(decoded(*text), std::vector<std::uint8_t>(1000, 80));
}

TEST(EncodeJpegForModel, NothingFitsWalksEveryPassThenTheFallback) {
  // Only the fallback's quality 10 gives a small result; 200,000 bytes is over the budget even
  // before base64 makes it longer.
  ScriptedEncoder enc([](auto, auto, int q) { return q == 10 ? 7 : 200'000; });
  auto text = encode_jpeg_for_model(gray(1920, 1080), enc);
  ASSERT_TRUE(text.ok());
  // Bounds 1024 × 576, 768 × 432, 576 × 324, 432 × 243, 324 × 182; each pass scales the previous pass's picture,
  // so the last is 432 × 243 scaled by 182 / 243.
  std::vector<Attempt> expected;
  for (auto [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {1024, 576}, {768, 432}, {576, 324}, {432, 243}, {323, 182}}) {
    // Each miss moves the upper bound below the midpoint: 20..80 tries 50, 20..49 tries 34, 20..33
    // tries 26, 20..25 tries 22, and 20..21 tries 20.
    for (int q : {50, 34, 26, 22, 20}) expected.push_back({w, h, q});
  }
  expected.push_back({384, 216, 10});
  EXPECT_EQ(enc.attempts, expected);
  EXPECT_EQ(decoded(*text), std::vector<std::uint8_t>(7, 10));
}

TEST(EncodeJpegForModel, BudgetBoundaryAndTheBestFittingBytesAreKept) {
  // 112,451 bytes fit (estimate 149,999), 112,452 do not (150,000). Quality 65 fits, 73 does not: the answer is
  // 65's bytes although the buffer last held 73's, and 66..72 were tried between.
  ScriptedEncoder enc([](auto, auto, int q) { return q <= 65 ? 112'451 : 112'452; });
  auto text = encode_jpeg_for_model(gray(100, 100), enc);
  ASSERT_TRUE(text.ok());
  EXPECT_LT(text->size(), 150'000u);
  EXPECT_EQ(decoded(*text), std::vector<std::uint8_t>(112'451, 65));
}

TEST(EncodeJpegForModel, AnEncoderFailureEndsTheSearchAtOnce) {
  ScriptedEncoder enc([](auto, auto, int) { return 100; });
  enc.fail_at = 3;
  auto text = encode_jpeg_for_model(gray(100, 100), enc);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "JPEG encode error: scripted failure");
  EXPECT_EQ(enc.attempts.size(), 3u);
}

TEST(EncodeJpegForModel, FirstPassSizes) {
  struct Case {
    std::uint32_t w, h, want_w, want_h;
  };
  // One scale serves both sides and results round down. For 2560 × 1600 the height decides: 576 /
  // 1600 = 0.36, and 2560 × 0.36 = 921.6 gives 921. For 100000 × 1 the height would round to 0 and
  // is held at 1.
  for (const Case& c : std::vector<Case>{{1920, 1080, 1024, 576},
                                         {2560, 1600, 921, 576},
                                         {1366, 768, 1024, 575},
                                         {100000, 1, 1024, 1},
                                         {4000, 3000, 768, 576},
                                         {800, 400, 800, 400}}) {
    EXPECT_EQ(fit_within(c.w, c.h, 1024, 576), std::make_pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
  }
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// Answers a 0 × 0 picture when the header cannot be read, so callers notice through their size
// checks. A pitch of 0 means rows without padding, matching the buffer of width × height × 3.
Decoded decode_jpeg(const std::vector<std::uint8_t>& jpeg) {
  Decoded d;
  tjhandle tj = tjInitDecompress();
  int subsamp = 0, cs = 0;
  if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &d.width, &d.height, &subsamp, &cs) == 0) {
    d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
    EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0), 0);
  }
  tjDestroy(tj);
  return d;
}

TEST(EncodeJpegForModel, RealEncoderKeepsNoisyScreensUnderTheBudget) {
  // Noise compresses badly, which pushes the search towards its lower qualities and smaller sizes.
  // The fixed seed gives the same pictures on each run.
  std::mt19937 rng(7);
  for (auto [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1920, 1080}, {3840, 2160}}) {
    Image noise = Image::blank(w, h, 4);
    for (auto& b : noise.pixels) b = static_cast<std::uint8_t>(rng());
    auto text = encode_jpeg_for_model(noise);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_LT(text->size(), 150'000u);
    const Decoded d = decode_jpeg(decoded(*text));
    EXPECT_GT(d.width, 0);
    EXPECT_LE(d.width, 1024);
    EXPECT_LE(d.height, 576);
    // Integer arithmetic on a 16:9 picture: a width of 1024 gives 576, and 768 gives 432.
    EXPECT_EQ(d.width * 9 / 16, d.height * 1) << "aspect kept within a pixel: " << d.width << "x" << d.height;
  }
}

TEST(EncodeJpegForModel, ZeroSizedImageIsTheEncodersRefusal) {
  auto text = encode_jpeg_for_model(Image{});
  ASSERT_FALSE(text.ok());
  // Finding the prefix at position 0 means the text starts with it; the next check requires some
  // description after it.
  EXPECT_EQ(text.error().rfind("JPEG encode error: ", 0), 0u) << text.error();
  EXPECT_GT(text.error().size(), std::string("JPEG encode error: ").size());
}

TEST(GreetingImage, IsTheNearWhitePictureAtItsOwnSize) {
  auto text = blank_greeting_image();
  ASSERT_TRUE(text.has_value());
  const Decoded d = decode_jpeg(decoded(*text));
  EXPECT_EQ(d.width, 21);
  EXPECT_EQ(d.height, 19);
  // JPEG is lossy, so each sample may differ from 252 by up to 3.
  for (std::uint8_t v : d.rgb) EXPECT_NEAR(v, 252, 3);
}

TEST(Resample, FlatPicturesStayFlatAndSizesAreExact) {
  Image flat = Image::blank(37, 23, 3);
  std::fill(flat.pixels.begin(), flat.pixels.end(), 200);
  // The sizes cover shrinking, enlarging, a single pixel and an unchanged size. A flat picture
  // stays at 200 only if the weights for each output pixel add up to one, also at the edges.
  for (auto [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 5}, {100, 90}, {1, 1}, {37, 23}}) {
    Image out = resample_triangle(flat, w, h);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    for (std::uint8_t v : out.pixels) ASSERT_EQ(v, 200);
  }
}

TEST(Resample, ShrinkingAveragesEverySourcePixel) {
  // A one-pixel checkerboard halved becomes a flat mid-grey: no source pixel is skipped.
  Image board = Image::blank(64, 64, 3);
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      const std::uint8_t v = ((x + y) % 2) ? 255 : 0;
      for (int c = 0; c < 3; ++c) board.pixels[(y * 64 + x) * 3 + c] = v;
    }
  }
  Image out = resample_triangle(board, 16, 16);
  // Each output pixel stands for a 4 × 4 block of eight black and eight white pixels, mean 127.5.
  // Picking single source pixels would give 0 or 255 instead. The outermost ring is left out,
  // since the filter is cut off at the border there.
  for (std::uint32_t y = 1; y < 15; ++y) {
    for (std::uint32_t x = 1; x < 15; ++x) EXPECT_NEAR(out.pixels[(y * 16 + x) * 3], 128, 3);
  }
}

}  // namespace
}  // namespace voxantra
