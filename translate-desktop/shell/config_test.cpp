/*
 * Exercises the reading of saved settings by putting text, or nothing, in a temporary folder,
 * loading it and comparing the resulting record with literals or the built-in defaults. The
 * captured log is the second thing observed, because a rejected file and a missing one give the
 * same record and differ only in their message. One complete document serves as the base, and
 * several tests derive variants by replacing a piece of its text. The last test touches no files
 * and runs a smaller three-field record through the JSON parser and writer.
 */
#include "shell/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/testing/log_capture.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run side by side from deleting each
    // other's files.
    root_ = fs::path(::testing::TempDir()) / ("config_test_" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(std::string_view content) {
    fs::create_directories(root_ / "Voxantra");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load() can read it. Opening it again truncates, so a test may write several
    // contents in turn.
    std::ofstream(root_ / "Voxantra" / "config.json", std::ios::binary) << content;
  }
  AppConfig load() { return AppConfig::load_from(root_); }
  std::string log() { return log_.text(); }

  fs::path root_;
  testing::LogCapture log_;
};

// Key order, spacing and number spelling all matter: the round-trip test compares the writer's
// output with this text byte for byte, and other tests search it for exact fragments.
constexpr const char* kFull =
    R"({"theme":"dark","volume":0.5,"speed":1.25,"target_lang":"en","voice":"Kore","font_size":30,)"
    R"("font_color":"#112233","app_mode":"tutor","input_mode":"Microphone","selected_mic":"ci_mic",)"
    R"("selected_app_pid":-1,"auto_stop_minutes":15,"stretch_enabled":true,"stretch_semitones":-2.0,)"
    R"("stretch_formant":0.5,"stretch_tonality":0.3})";

TEST_F(ConfigFile, FullFileRoundTripsThroughTheWriter) {
  write(kFull);
  AppConfig c = load();
  EXPECT_EQ(c.theme, "dark");
  EXPECT_EQ(c.selected_app_pid, -1);
  EXPECT_EQ(json::write_compact(c.to_json()), kFull);
  EXPECT_NE(log().find("Loaded config from"), std::string::npos);
  EXPECT_NE(log().find("font_size=30"), std::string::npos);
}

TEST_F(ConfigFile, MissingFileGivesDefaultsWithStretchOn) {
  AppConfig c = load();
  EXPECT_EQ(c, AppConfig::defaults());
  EXPECT_TRUE(c.stretch_enabled);
  EXPECT_TRUE(fs::is_directory(root_ / "Voxantra"));  // the folder is created
  EXPECT_NE(log().find("No saved config at"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "Voxantra" / "config.json"));  // never written
}

TEST_F(ConfigFile, InvalidFilesGiveEveryDefault) {
  std::string full = kFull;
  // `from` must occur in the full text exactly as spelled; otherwise find gives npos and
  // std::string::replace throws std::out_of_range. Each call edits a fresh copy, so a case differs
  // from the valid file in one place only.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = full;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The number cases pin down that font_size takes only a plain integer in range: 1e2 equals 100
  // but is refused for its form, and 3000000000 is above 2147483647, the 32-bit signed maximum.
  // The last case holds a byte that is not valid UTF-8, so it is reported as a read failure and
  // not as a parse failure.
  struct Case {
    std::string content;
    const char* log_class;
  } cases[] = {
      {"", "Failed to parse config"},
      {"\xEF\xBB\xBF" + full, "Failed to parse config"},
      {full + " x", "Failed to parse config"},
      {replace("\"font_size\":30", "\"font_size\":24.5"), "Failed to parse config"},
      {replace("\"font_size\":30", "\"font_size\":1e2"), "Failed to parse config"},
      {replace("\"font_size\":30", "\"font_size\":3000000000"), "Failed to parse config"},
      {replace("\"theme\":\"dark\"", "\"theme\":\"dark\",\"theme\":\"x\""), "duplicate field `theme`"},
      {replace("\"theme\":\"dark\",", ""), "missing field `theme`"},
      {replace("\"volume\":0.5", "\"volume\":\"0.5\""), "Failed to parse config"},
      {replace("\"stretch_enabled\":true", "\"stretch_enabled\":1"), "Failed to parse config"},
      {"[\"dark\",0.5]", "invalid length 2, expected struct AppConfig with 16 elements"},
      {"\"just a string\"", "Failed to parse config"},
      {"{\"theme\":\"\xFF\"}", "Failed to read config file at"},
  };
  for (const auto& c : cases) {
    // Without this, a message left by an earlier case could satisfy the search below.
    log_.clear();
    write(c.content);
    EXPECT_EQ(load(), AppConfig::defaults()) << c.content;
    EXPECT_NE(log().find(c.log_class), std::string::npos) << c.content << "\n" << log();
  }
}

TEST_F(ConfigFile, OptionalFieldsAndArrayForm) {
  write(R"({"theme":"t","volume":1,"speed":1,"target_lang":"x","voice":"v","font_size":1,"font_color":"c",)"
        R"("app_mode":"m","input_mode":"i","selected_mic":"s","auto_stop_minutes":0,"unknown":[1,{"a":2}]})");
  AppConfig c = load();
  EXPECT_FALSE(c.stretch_enabled);  // absent means false, unlike the built-in record
  EXPECT_EQ(c.stretch_semitones, 0.0);
  EXPECT_FALSE(c.selected_app_pid.has_value());
  EXPECT_EQ(c.volume, 1.0);

  // Twelve elements, matched by position: null in the eleventh place means no selected_app_pid,
  // and the four stretch values at the end may be left out.
  write(R"(["t",0.5,1,"x","v",1,"c","m","i","s",null,0])");
  c = load();
  EXPECT_EQ(c.theme, "t");
  EXPECT_FALSE(c.stretch_enabled);
  EXPECT_FALSE(c.selected_app_pid.has_value());

  write(R"(["t",0.5,1,"x","v",1,"c","m","i","s",7,0,true,1.5,2.5,0.25])");
  c = load();
  EXPECT_EQ(c.selected_app_pid, 7);
  EXPECT_TRUE(c.stretch_enabled);
  EXPECT_EQ(c.stretch_tonality, 0.25);

  write(R"(["t",0.5,1,"x","v",1,"c","m","i","s",7,0,true,1.5,2.5,0.25,9])");
  EXPECT_EQ(load(), AppConfig::defaults());  // too many elements
}

TEST_F(ConfigFile, VolumeFloor) {
  struct Case {
    const char* volume;
    double expected;
  } cases[] = {{"0", 0.05}, {"-3", 0.05}, {"0.05", 0.05}, {"0.049", 0.05}, {"3", 3.0}, {"0.7", 0.7}};
  for (const auto& c : cases) {
    std::string text = kFull;
    // 12 is the length of "volume":0.5 with its quotes, so the whole pair is replaced. A value
    // below 0.05 is raised to it, as 0.049 shows, while 3 stays 3.0 because there is no matching
    // upper limit.
    text.replace(text.find("\"volume\":0.5"), 12, std::string("\"volume\":") + c.volume);
    write(text);
    EXPECT_EQ(load().volume, c.expected) << c.volume;
  }
}

TEST(AppSettings, ReadsAllThreeKeysAndWritesInOrder) {
  auto s =
      AppSettings::from_json(json::parse(R"({"volume":0.3,"auto_play_audio":false,"target_language":"de"})").value());
  ASSERT_TRUE(s.ok());
  // The input lists volume first, yet the output starts with target_language: the order written is
  // fixed and does not follow the source text.
  EXPECT_EQ(json::write_compact(s->to_json()), R"({"target_language":"de","volume":0.3,"auto_play_audio":false})");
  EXPECT_EQ(json::write_compact(AppSettings{}.to_json()),
            R"({"target_language":"vi","volume":1.0,"auto_play_audio":true})");
  auto missing = AppSettings::from_json(json::parse(R"({"volume":0.3,"target_language":"de"})").value());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `auto_play_audio`");
  auto short_array = AppSettings::from_json(json::parse(R"(["de",0.3])").value());
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.error(), "invalid length 2, expected struct AppSettings with 3 elements");
}

}  // namespace
}  // namespace voxantra
