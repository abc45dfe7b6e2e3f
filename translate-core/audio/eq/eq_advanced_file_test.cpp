/*
 * Tests the advanced settings through real files: what a missing, partial, mistyped or broken file
 * loads as, and the exact text a save produces. Most cases write or save a file in a test folder,
 * load it back and compare whole records, so a field left out of the field table shows up as a
 * difference. The last test skips the file and checks the converter's own member order.
 */
#include "audio/eq/eq_advanced_file.h"

#include <gtest/gtest.h>

#include <limits>

#include "audio/eq/eq_test_folder.h"
#include "base/json_writer.h"

namespace voxantra {
namespace {

using testing::EqTestFolder;

const char* const kDefaultsText =
    "{\n"
    "  \"breath_amount\": 0.5,\n"
    "  \"breath_enabled\": false,\n"
    "  \"compressor_attack\": 10.0,\n"
    "  \"compressor_enabled\": false,\n"
    "  \"compressor_ratio\": 2.0,\n"
    "  \"compressor_release\": 80.0,\n"
    "  \"compressor_threshold\": -20.0,\n"
    "  \"denoiser_enabled\": false,\n"
    "  \"denoiser_threshold\": -50.0,\n"
    "  \"exciter_amount\": 0.30000001192092896,\n"
    "  \"exciter_enabled\": false,\n"
    "  \"limiter_enabled\": true,\n"
    "  \"limiter_release\": 10.0,\n"
    "  \"limiter_threshold\": -1.0,\n"
    "  \"loudness_enabled\": false,\n"
    "  \"loudness_target\": -16.0,\n"
    "  \"noise_gate_enabled\": false,\n"
    "  \"noise_gate_release\": 50.0,\n"
    "  \"noise_gate_threshold\": -40.0,\n"
    "  \"spectral_amount\": 0.30000001192092896,\n"
    "  \"spectral_enabled\": false,\n"
    "  \"spectral_freq\": 8000.0\n"
    "}";

TEST(EqAdvancedFile, MissingFileGivesTheFileDefaults) {
  EqTestFolder tmp("deep/er");
  auto loaded = load_eq_advanced_settings();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, EqAdvancedSettings{});
  EXPECT_FALSE(loaded->spectral_enabled);
  EXPECT_EQ(loaded->spectral_amount, 0.3f);
  EXPECT_EQ(loaded->spectral_freq, 8000.f);
  EXPECT_TRUE(loaded->limiter_enabled);
  // Even a load that finds no file leaves the folder behind, because working out the path creates
  // it.
  EXPECT_TRUE(std::filesystem::is_directory(tmp.folder()));
}

TEST(EqAdvancedFile, DefaultsWriteTheGoldenText) {
  EqTestFolder tmp;
  ASSERT_TRUE(save_eq_advanced_settings({}).ok());
  // Compares every byte, so a change in indentation, member order or number format fails here.
  EXPECT_EQ(EqTestFolder::read(tmp.advanced_file()), kDefaultsText);
}

TEST(EqAdvancedFile, RoundTripKeepsEveryValueUnclampedAndByteForByte) {
  EqTestFolder tmp;
  // Every field gets a value different from its default, so one that is not saved or not read back
  // cannot pass by falling back to it.
  EqAdvancedSettings s;
  s.denoiser_enabled = true;
  s.denoiser_threshold = -100.f;  // outside the chain's range: stored as given
  s.spectral_enabled = true;
  s.spectral_amount = 0.1f;
  s.spectral_freq = 123456.f;
  s.breath_enabled = true;
  s.breath_amount = 2.f;
  s.noise_gate_enabled = true;
  s.noise_gate_threshold = -33.3f;
  s.noise_gate_release = 0.f;
  s.compressor_enabled = true;
  s.compressor_threshold = -7.25f;
  s.compressor_ratio = 40.f;
  s.compressor_attack = 0.05f;
  s.compressor_release = 999.f;
  s.exciter_enabled = true;
  s.exciter_amount = -1.f;
  s.limiter_enabled = false;
  s.limiter_threshold = -0.5f;
  // A very small magnitude, to show that it survives the trip through decimal text and back to a
  // float.
  s.limiter_release = 1e-7f;
  s.loudness_enabled = true;
  s.loudness_target = -23.f;
  ASSERT_TRUE(save_eq_advanced_settings(s).ok());
  const std::string first = EqTestFolder::read(tmp.advanced_file());
  EXPECT_NE(first.find("\"denoiser_threshold\": -100.0,\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\"spectral_amount\": 0.10000000149011612,\n"), std::string::npos) << first;

  auto loaded = load_eq_advanced_settings();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, s);
  // Saving what was loaded must give the same bytes: float to double is exact, so repeated load
  // and save cycles do not drift.
  ASSERT_TRUE(save_eq_advanced_settings(*loaded).ok());
  EXPECT_EQ(EqTestFolder::read(tmp.advanced_file()), first);
}

// A number too large for a float ends at the setting's range instead of silently falling back to the default, and
// a value that is not finite is never written as null.
TEST(EqAdvancedFile, NumbersBeyondAFloatEndAtTheSettingsRange) {
  EqTestFolder tmp;
  // The largest float is about 3.4e38, so 1e39 and 1e300 are valid doubles that no float can hold;
  // the 3 is an ordinary number for contrast.
  EqTestFolder::write(
      tmp.advanced_file(),
      R"({"compressor_ratio":1e39,"denoiser_threshold":-1e39,"spectral_freq":1e300,"limiter_release":3})");
  auto loaded = load_eq_advanced_settings();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->compressor_ratio, 20.f);
  // The sign picks the end: -1e39 lands on the lower bound.
  EXPECT_EQ(loaded->denoiser_threshold, -80.f);
  EXPECT_EQ(loaded->spectral_freq, 16000.f);
  EXPECT_EQ(loaded->limiter_release, 3.f);

  EqAdvancedSettings odd;
  odd.limiter_release = std::numeric_limits<float>::infinity();
  odd.loudness_target = -std::numeric_limits<float>::infinity();
  // NaN lies nearer to neither end of the range, so the writer uses the field's default for it.
  odd.breath_amount = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(save_eq_advanced_settings(odd).ok());
  const std::string text = EqTestFolder::read(tmp.advanced_file());
  EXPECT_EQ(text.find("null"), std::string::npos) << text;
  auto back = load_eq_advanced_settings();
  ASSERT_TRUE(back.ok()) << back.error();
  // The infinity was replaced on writing, so the file already holds 100 and reading has nothing to
  // correct.
  EXPECT_EQ(back->limiter_release, 100.f);
  EXPECT_EQ(back->loudness_target, -30.f);
  EXPECT_EQ(back->breath_amount, 0.5f);  // the file's default
}

// A member of the wrong kind is passed over without failing the load: the number 1 does not count
// as true, the string "3" is not a ratio, and null leaves loudness off. An unknown member is
// ignored, and 9000 without a decimal point still reads as a float.
TEST(EqAdvancedFile, ReadingTakesOnlyMembersOfTheRightKind) {
  const struct {
    const char* text;
    EqAdvancedSettings expected;
  } cases[] = {
      {R"({"limiter_enabled": 1})", {}},
      {R"({"compressor_ratio": "3"})", {}},
      {R"({"spectral_freq": 9000, "unknown": true})",
       [] {
         EqAdvancedSettings s;
         s.spectral_freq = 9000.f;
         return s;
       }()},
      {R"({"limiter_enabled": false, "exciter_amount": 5e-1, "loudness_enabled": null})",
       [] {
         EqAdvancedSettings s;
         s.limiter_enabled = false;
         s.exciter_amount = 0.5f;
         return s;
       }()},
      {"[true, 1]", {}},
      {"42", {}},
  };
  for (const auto& c : cases) {
    EqTestFolder tmp;
    EqTestFolder::write(tmp.advanced_file(), c.text);
    auto loaded = load_eq_advanced_settings();
    // An array or a bare 42 is valid JSON, so loading succeeds and every field keeps its default.
    ASSERT_TRUE(loaded.ok()) << c.text << ": " << loaded.error();
    EXPECT_EQ(*loaded, c.expected) << c.text;
  }
}

TEST(EqAdvancedFile, InvalidFileIsAnError) {
  EqTestFolder tmp;
  // The cut-off literal is a syntax error, which fails the whole load, whereas a mistyped member
  // costs only that member.
  EqTestFolder::write(tmp.advanced_file(), "{\"limiter_enabled\": tru}");
  auto loaded = load_eq_advanced_settings();
  ASSERT_FALSE(loaded.ok());
  EXPECT_FALSE(loaded.error().empty());
}

// Handed to a caller, the record keeps its declaration order.
TEST(EqAdvancedFile, JsonObjectKeepsTheRecordOrder) {
  // Uses the compact writer directly, since the file writer sorts members and would hide the order
  // in which they were added.
  const auto text = json::write_compact(eq_advanced_to_json({}));
  EXPECT_TRUE(text.starts_with(R"({"denoiser_enabled":false,"denoiser_threshold":-50.0,"spectral_enabled")")) << text;
  EXPECT_TRUE(text.ends_with(R"("limiter_release":10.0,"loudness_enabled":false,"loudness_target":-16.0})")) << text;
}

}  // namespace
}  // namespace voxantra
