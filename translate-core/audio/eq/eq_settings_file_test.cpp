/*
 * Exercises loading and saving of the equalizer settings against real files in a temporary folder.
 * Each test builds an EqTestFolder before anything else, because load_eq_settings and
 * save_eq_settings take no path and are steered only by the environment variable the helper sets.
 * Together the tests fix the exact text written, which odd values are dropped or replaced by
 * defaults, how gains outside the usable range are kept, and the errors for files that cannot be
 * read or replaced.
 */
#include "audio/eq/eq_settings_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "audio/eq/eq_test_folder.h"

namespace voxantra {
namespace {

using testing::EqTestFolder;

// Ten flat bands, which is what a load yields when the file has no usable "gains" array.
const std::vector<float> kTen(10, 0.f);

TEST(EqSettingsFile, MissingFileGivesNothingAndCreatesTheFolder) {
  // Several missing levels, so the load has to create the parents as well as the last folder.
  EqTestFolder tmp("not/yet/there");
  ASSERT_FALSE(std::filesystem::exists(tmp.folder()));
  auto loaded = load_eq_settings();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_FALSE(loaded->has_value());
  EXPECT_TRUE(std::filesystem::is_directory(tmp.folder()));
}

TEST(EqSettingsFile, SaveWritesTheGoldenTextAndReadsItBack) {
  EqTestFolder tmp("missing/parent");
  // Values picked for their text form: 0.1f has no exact binary value and shows its widened
  // digits, whole numbers keep ".0", and 1e-7f takes an exponent without zero padding.
  const std::vector<float> gains = {0.1f, -3.5f, 10.f, 0.f, -12.f, 1e-7f, 0.3f, 2.f, 0.f, 12.f};
  // The quotes must be escaped while the slash and the accented letter are written as they are;
  // the preset without gains covers the one-line "[]".
  const std::vector<EqPreset> presets = {{"Warm \"voice\"/é", {1.5f, -2.f}}, {"empty", {}}};
  ASSERT_TRUE(save_eq_settings(gains, false, presets).ok());

  const std::string golden =
      "{\n"
      "  \"enabled\": false,\n"
      "  \"gains\": [\n"
      "    0.10000000149011612,\n"
      "    -3.5,\n"
      "    10.0,\n"
      "    0.0,\n"
      "    -12.0,\n"
      "    1.0000000116860974e-7,\n"
      "    0.30000001192092896,\n"
      "    2.0,\n"
      "    0.0,\n"
      "    12.0\n"
      "  ],\n"
      "  \"preset_custom\": [\n"
      "    [\n"
      "      \"Warm \\\"voice\\\"/é\",\n"
      "      [\n"
      "        1.5,\n"
      "        -2.0\n"
      "      ]\n"
      "    ],\n"
      "    [\n"
      "      \"empty\",\n"
      "      []\n"
      "    ]\n"
      "  ]\n"
      "}";
  EXPECT_EQ(EqTestFolder::read(tmp.settings_file()), golden);

  auto loaded = load_eq_settings();
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  // The comparison is exact, since the long decimals in the file convert back to the very same
  // floats.
  EXPECT_EQ(**loaded, (EqSettings{gains, false, presets}));

  // Saving what was read reproduces the file byte for byte.
  ASSERT_TRUE(save_eq_settings((*loaded)->gains, (*loaded)->enabled, (*loaded)->preset_custom).ok());
  EXPECT_EQ(EqTestFolder::read(tmp.settings_file()), golden);
}

TEST(EqSettingsFile, ReadingIsLenient) {
  // Wrong types never fail the load. Entries of "gains" that are not numbers are dropped, so five
  // entries become three; a missing or non-array "gains" gives ten zeros, but an empty array stays
  // empty. Only a real boolean counts for "enabled", so 1 and "false" both leave it true. A preset
  // needs a string name followed by an array: of the six entries below only "b" and "d" qualify,
  // and the "extra" third element is ignored.
  const struct {
    const char* text;
    EqSettings expected;
  } cases[] = {
      {R"({"gains":[1,"x",2.5,null,-4e0],"enabled":false})", {{1.f, 2.5f, -4.f}, false, {}}},
      {R"({"gains":"flat","enabled":true})", {kTen, true, {}}},
      {"[]", {kTen, true, {}}},
      {"{}", {kTen, true, {}}},
      {R"({"enabled":1})", {kTen, true, {}}},
      {R"({"enabled":"false"})", {kTen, true, {}}},
      {R"({"gains":[],"other":3})", {{}, true, {}}},
      {R"({"preset_custom":[["one"],[1,[2]],["b",[1,"x",2],"extra"],"c",["d",[]],["e","notarray"]]})",
       {kTen, true, {{"b", {1.f, 2.f}}, {"d", {}}}}},
      {R"({"preset_custom":{"a":[1]}})", {kTen, true, {}}},
  };
  for (const auto& c : cases) {
    EqTestFolder tmp;
    EqTestFolder::write(tmp.settings_file(), c.text);
    auto loaded = load_eq_settings();
    ASSERT_TRUE(loaded.ok()) << c.text << ": " << loaded.error();
    ASSERT_TRUE(loaded->has_value()) << c.text;
    EXPECT_EQ(**loaded, c.expected) << c.text;
  }
}

// A gain too large for a float (1e39) must not become an infinity: written back as null it would be skipped on the
// next load and every later band would move down one place.
TEST(EqSettingsFile, NumbersBeyondAFloatKeepEveryBandInPlace) {
  EqTestFolder tmp;
  EqTestFolder::write(tmp.settings_file(),
                      R"({"gains":[1,1e39,3,-1e39,5,6,7,8,9,1e300],"preset_custom":[["p",[-1e39,2]]]})");
  // 1e39 and 1e300 exceed the largest float, about 3.4e38, and land on the 12 or -12 limit in
  // their own position.
  const std::vector<float> expected = {1.f, 12.f, 3.f, -12.f, 5.f, 6.f, 7.f, 8.f, 9.f, 12.f};
  auto loaded = load_eq_settings();
  ASSERT_TRUE(loaded.ok() && loaded->has_value()) << (loaded.ok() ? "" : loaded.error());
  EXPECT_EQ((*loaded)->gains, expected);
  ASSERT_EQ((*loaded)->preset_custom.size(), 1u);
  EXPECT_EQ((*loaded)->preset_custom[0].gains, (std::vector<float>{-12.f, 2.f}));

  // Write, load, save, reload agree; and values that are not finite, as a caller may hand them in, keep their place.
  ASSERT_TRUE(save_eq_settings((*loaded)->gains, true, (*loaded)->preset_custom).ok());
  auto reloaded = load_eq_settings();
  ASSERT_TRUE(reloaded.ok() && reloaded->has_value());
  EXPECT_EQ(**reloaded, **loaded);

  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> odd = {1.f, inf, 3.f, -inf, std::numeric_limits<float>::quiet_NaN(), 6.f};
  ASSERT_TRUE(save_eq_settings(odd, true, {}).ok());
  // A null in the file would be skipped by the next load and shift the later bands.
  EXPECT_EQ(EqTestFolder::read(tmp.settings_file()).find("null"), std::string::npos);
  auto back = load_eq_settings();
  ASSERT_TRUE(back.ok() && back->has_value());
  // The infinities become the limits of their sign and NaN becomes 0, so six gains go in and six
  // come back.
  EXPECT_EQ((*back)->gains, (std::vector<float>{1.f, 12.f, 3.f, -12.f, 0.f, 6.f}));
}

TEST(EqSettingsFile, UnreadableOrInvalidFilesGiveThePlainErrorText) {
  {
    EqTestFolder tmp;
    // An empty file is a parse error, unlike a missing file, which loads as no settings.
    EqTestFolder::write(tmp.settings_file(), "");
    auto loaded = load_eq_settings();
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().find("line 1 column 1"), std::string::npos) << loaded.error();
  }
  {
    EqTestFolder tmp;
    // Leniency covers value types, not syntax: the trailing comma is refused.
    EqTestFolder::write(tmp.settings_file(), "{\"gains\": [1,2,]}");
    auto loaded = load_eq_settings();
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().find("line 1"), std::string::npos) << loaded.error();
  }
  {
    EqTestFolder tmp;
    // The byte 0xFF cannot occur in UTF-8.
    EqTestFolder::write(tmp.settings_file(), "{\"enabled\": \"\xff\"}");
    auto loaded = load_eq_settings();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "stream did not contain valid UTF-8");
  }
  {
    EqTestFolder tmp;
    // A folder standing where the file should be makes the read itself fail.
    std::filesystem::create_directories(tmp.settings_file());
    auto loaded = load_eq_settings();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "Is a directory (os error 21)");
  }
}

TEST(EqSettingsFile, WriteFailureReturnsTheSystemTextAndLeavesNoTemporaryFile) {
  EqTestFolder tmp;
  // The target path becomes a folder that is not empty, which a file cannot replace.
  std::filesystem::create_directories(tmp.settings_file() / "blocker");
  auto saved = save_eq_settings(kTen, true, {});
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().find("(os error "), std::string::npos) << saved.error();
  std::size_t entries = 0;
  // The iterator does not descend, so "blocker" is not counted.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.folder())) ++entries;
  EXPECT_EQ(entries, 1u);  // only the blocking folder: no half-written temporary left behind
}

TEST(EqSettingsFile, SavingReplacesTheWholeFile) {
  EqTestFolder tmp;
  // The old content is far longer than the new, so any tail left over would show in the
  // comparison.
  EqTestFolder::write(tmp.settings_file(), std::string(5000, ' ') + "{}");
  ASSERT_TRUE(save_eq_settings({}, true, {}).ok());
  EXPECT_EQ(EqTestFolder::read(tmp.settings_file()),
            "{\n  \"enabled\": true,\n  \"gains\": [],\n  \"preset_custom\": []\n}");
}

}  // namespace
}  // namespace voxantra
