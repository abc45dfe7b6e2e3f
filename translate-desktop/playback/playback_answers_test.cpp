// What every playback, equalizer and effect command answers, with the real audio player and without one: the
// starting values, the clamps the player applies to what the setters forward, which getter each setter moves (and
// that it moves no other), and the texts that refuse a missing or mistyped argument. The values are written out
// here, not read from the code under test.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "audio/audio_player.h"
#include "audio/player/fake_output.h"
#include "commands/router_test_support.h"

namespace voxantra {
namespace {

using testing::args;

// A numeric setting: its setter and key, its getter (empty when there is none), the getter's answer with a new
// player and without a player, and the range the player clamps to.
struct ValueRow {
  // Used both to send the command and to find its argument key in arguments_of.
  const char* setter;
  const char* key;
  // Tested by its first character, so a setting without a getter needs an empty string here, not a
  // null pointer.
  const char* getter;
  // Answers are compared as text, so a whole number must be written with its decimal, as in
  // "-40.0".
  const char* start;
  const char* no_player;
  // The bounds become std::string values in the clamp test even for a row without a getter, so
  // they may be empty but not null.
  const char* lo;
  const char* hi;
  // Sent and then expected back as the same text, so it must survive the trip through f32; halves,
  // quarters and the like, such as 7.25 or 0.1875, do so exactly.
  const char* inside;  // a value within the range that no setting starts at
};

// Two rows answer differently without a player: the spectral amount (0.12 against 0.0) and the
// spectral frequency (10000.0 against 8000.0). The denoiser threshold has no getter, so its stored
// value is not checked.
const ValueRow kValues[] = {
    {"noise_gate_set_threshold", "thresholdDb", "noise_gate_threshold", "-40.0", "-40.0", "-60.0", "0.0", "-33.5"},
    {"noise_gate_set_attack", "attackMs", "noise_gate_attack", "1.0", "1.0", "0.1", "100.0", "7.25"},
    {"noise_gate_set_release", "releaseMs", "noise_gate_release", "50.0", "50.0", "1.0", "500.0", "321.5"},
    {"denoiser_set_threshold", "thresholdDb", "", "", "", "", "", "-66.5"},
    {"compressor_set_threshold", "thresholdDb", "compressor_threshold", "-20.0", "-20.0", "-60.0", "0.0", "-12.75"},
    {"compressor_set_ratio", "ratio", "compressor_ratio", "2.0", "2.0", "1.0", "20.0", "6.5"},
    {"compressor_set_attack", "attackMs", "compressor_attack", "10.0", "10.0", "0.1", "100.0", "42.5"},
    {"compressor_set_release", "releaseMs", "compressor_release", "80.0", "80.0", "1.0", "500.0", "222.25"},
    {"exciter_set_amount", "amount", "exciter_amount", "0.3", "0.3", "0.0", "1.0", "0.625"},
    {"spectral_enhancer_set_amount", "amount", "spectral_enhancer_amount", "0.12", "0.0", "0.0", "1.0", "0.875"},
    {"spectral_enhancer_set_frequency", "freq", "spectral_enhancer_frequency", "10000.0", "8000.0", "2000.0", "16000.0",
     "5500.0"},
    {"loudness_set_target", "lufs", "loudness_target", "-16.0", "-16.0", "-30.0", "-6.0", "-23.5"},
    {"limiter_set_threshold", "thresholdDb", "limiter_threshold", "-1.0", "-1.0", "-6.0", "0.0", "-3.25"},
    {"limiter_set_release", "releaseMs", "limiter_release", "10.0", "10.0", "1.0", "100.0", "55.5"},
    {"breath_controller_set_amount", "amount", "breath_controller_amount", "0.5", "0.5", "0.0", "1.0", "0.1875"},
};

// A stage flag: its setter, its getter, the getter's answer with a new player and without a player.
struct FlagRow {
  const char* setter;
  const char* getter;
  const char* start;
  // Differs from the start value only for the equalizer and the spectral enhancer, which are on in
  // a new player but answer false without one; the limiter answers true in both cases.
  const char* no_player;
};

const FlagRow kFlags[] = {
    {"eq_set_enabled", "eq_is_enabled", "true", "false"},
    {"denoiser_set_enabled", "denoiser_is_enabled", "false", "false"},
    {"spectral_enhancer_set_enabled", "spectral_enhancer_is_enabled", "true", "false"},
    {"breath_controller_set_enabled", "breath_controller_is_enabled", "false", "false"},
    {"noise_gate_set_enabled", "noise_gate_is_enabled", "false", "false"},
    {"compressor_set_enabled", "compressor_is_enabled", "false", "false"},
    {"exciter_set_enabled", "exciter_is_enabled", "false", "false"},
    {"limiter_set_enabled", "limiter_is_enabled", "true", "true"},
    {"loudness_set_enabled", "loudness_is_enabled", "false", "false"},
};

// The command's answer has no spaces after the commas, unlike the log text that gains_text builds.
const char* const kTenZeros = "[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]";

// The argument keys of every command that has arguments, with their kinds.
enum class Kind { F32, Bool, U64, F32List };
// Keys stand in the order the command reads them: eq_set_gain reads band before gainDb, so with
// both absent the refusal names band. Setters listed in kValues and kFlags are left out, because
// arguments_of derives their single key from those rows.
const std::map<std::string, std::vector<std::pair<std::string, Kind>>> kArguments = {
    {"set_volume", {{"volume", Kind::F32}}},
    {"set_audio_speed", {{"speed", Kind::F32}}},
    {"set_stretch_enabled", {{"enabled", Kind::Bool}}},
    {"set_stretch_semitones", {{"semitones", Kind::F32}}},
    {"set_stretch_formant", {{"semitones", Kind::F32}}},
    {"set_stretch_tonality", {{"tonality", Kind::F32}}},
    {"eq_set_gain", {{"band", Kind::U64}, {"gainDb", Kind::F32}}},
    {"eq_get_gain", {{"band", Kind::U64}}},
    {"eq_set_all_gains", {{"gains", Kind::F32List}}},
};

// The argument list of a command: from the tables above, or none.
std::vector<std::pair<std::string, Kind>> arguments_of(const std::string& command) {
  if (auto it = kArguments.find(command); it != kArguments.end()) return it->second;
  for (const ValueRow& v : kValues) {
    if (command == v.setter) return {{v.key, Kind::F32}};
  }
  for (const FlagRow& f : kFlags) {
    // Flag setters share the key "enabled", so FlagRow needs no key field.
    if (command == f.setter) return {{"enabled", Kind::Bool}};
  }
  // Getters and plain actions end here, and the refusal test then has nothing to try for them.
  return {};
}

// Thirteen names are written out and the tables supply the rest: 15 value setters, 14 value
// getters and 9 pairs of flag commands, which makes 13 + 15 + 14 + 18 = 60.
std::vector<std::string> all_commands() {
  std::vector<std::string> out = {"set_volume",
                                  "interrupt_speech",
                                  "clear_speech_interrupt",
                                  "set_audio_speed",
                                  "set_stretch_enabled",
                                  "set_stretch_semitones",
                                  "set_stretch_formant",
                                  "set_stretch_tonality",
                                  "eq_set_gain",
                                  "eq_get_gain",
                                  "eq_get_all_gains",
                                  "eq_set_all_gains",
                                  "eq_reset"};
  for (const ValueRow& v : kValues) {
    out.emplace_back(v.setter);
    // Skips the empty getter of denoiser_set_threshold, which would otherwise add a nameless
    // command.
    if (*v.getter) out.emplace_back(v.getter);
  }
  for (const FlagRow& f : kFlags) {
    out.emplace_back(f.setter);
    out.emplace_back(f.getter);
  }
  return out;
}

// Fixture for tests that send commands through the router and compare the answer texts. A test
// runs without a player until it calls use_player, and getter_answers and expected_start build
// maps with identical keys, so one comparison covers all the readable settings.
class PlaybackAnswersTest : public testing::RouterTest {
 protected:
  // Null until use_player runs. It shares the object placed in the application state, so a test
  // can read settings that have no getter command, such as the volume.
  std::shared_ptr<AudioPlayer> player;

  void use_player() {
    // The fake output host takes the place of a sound device, while the player and its effect
    // chain are the real ones.
    auto created = AudioPlayer::create(std::make_shared<testing::FakeOutputHost>());
    ASSERT_TRUE(created.ok()) << created.error();
    player = created.value();
    app.state.audio_player.set(player);
  }

  // Every getter's answer, by getter.
  std::map<std::string, std::string> getter_answers() {
    std::map<std::string, std::string> out;
    for (const ValueRow& v : kValues) {
      if (*v.getter) out[v.getter] = invoke_text(v.getter);
    }
    for (const FlagRow& f : kFlags) out[f.getter] = invoke_text(f.getter);
    out["eq_get_all_gains"] = invoke_text("eq_get_all_gains");
    // Bands 0 and 9 are the two ends of the equalizer; 10 and 1000 lie past it and must answer 0.0
    // instead of failing.
    for (int band : {0, 9, 10, 1000}) {
      // The band is part of the map key, as in "eq_get_gain 9", so the four answers do not
      // overwrite each other. expected_start must spell it the same way.
      const std::string name = "eq_get_gain " + std::to_string(band);
      out[name] = invoke_text("eq_get_gain", args(R"({"band": )" + std::to_string(band) + "}"));
    }
    return out;
  }

  std::map<std::string, std::string> expected_start(bool with_player) {
    std::map<std::string, std::string> out;
    for (const ValueRow& v : kValues) {
      if (*v.getter) out[v.getter] = with_player ? v.start : v.no_player;
    }
    for (const FlagRow& f : kFlags) out[f.getter] = with_player ? f.start : f.no_player;
    out["eq_get_all_gains"] = kTenZeros;
    // The gains start flat with and without a player, so these entries do not depend on
    // with_player.
    for (int band : {0, 9, 10, 1000}) out["eq_get_gain " + std::to_string(band)] = "0.0";
    return out;
  }

  void set_value(const ValueRow& v, const std::string& value) {
    // The value is pasted in unquoted, so it arrives as a JSON number: the ratio row with "6.5"
    // sends {"ratio": 6.5}. A setter that accepts its argument answers null, even when the value
    // is clamped or there is no player.
    EXPECT_EQ(invoke_text(v.setter, args(std::string(R"({")") + v.key + R"(": )" + value + "}")), "null");
  }
};

TEST_F(PlaybackAnswersTest, TheCommandListIsComplete) {
  std::size_t playback = 0;
  // The comparison yields a bool that counts as 0 or 1, so the sum is the number of table rows
  // routed to playback.
  for (const CommandSpec& c : command_table()) playback += c.body.service == Service::Playback;
  const auto commands = all_commands();
  EXPECT_EQ(commands.size(), 60u);
  // A playback command added to the table makes these counts differ until it is listed in
  // all_commands as well, which keeps the refusal test from passing it by.
  EXPECT_EQ(playback, commands.size());
  for (const std::string& c : commands) {
    const CommandSpec* spec = find_command(c);
    // Must stop the test on failure, since the next line dereferences spec.
    ASSERT_NE(spec, nullptr) << c;
    EXPECT_EQ(spec->body.service, Service::Playback) << c;
  }
}

TEST_F(PlaybackAnswersTest, WithoutAPlayerGettersAnswerTheirConstantsWhateverTheSettersDid) {
  EXPECT_EQ(getter_answers(), expected_start(false));
  for (const ValueRow& v : kValues) {
    SCOPED_TRACE(v.setter);
    set_value(v, v.inside);
    // One million is above every upper bound in the table. With no player there is nothing to
    // clamp or store it, and the setter still answers null.
    set_value(v, "1e6");
  }
  for (const FlagRow& f : kFlags) {
    // Sends the opposite of a new player's flag: eq_set_enabled gets false, denoiser_set_enabled
    // gets true.
    const bool start_on = std::string(f.start) == "true";
    EXPECT_EQ(invoke_text(f.setter, args(start_on ? R"({"enabled": false})" : R"({"enabled": true})")), "null");
  }
  EXPECT_EQ(invoke_text("eq_set_gain", args(R"({"band": 2, "gainDb": 5})")), "null");
  EXPECT_EQ(invoke_text("eq_set_all_gains", args(R"({"gains": [1, 2, 3]})")), "null");
  EXPECT_EQ(invoke_text("eq_reset"), "null");
  for (const char* c : {"interrupt_speech", "clear_speech_interrupt"}) EXPECT_EQ(invoke_text(c), "null");
  // No getter command reports these settings, so only the null answer can be checked here.
  for (const auto& [c, a] : std::vector<std::pair<const char*, const char*>>{
           {"set_audio_speed", R"({"speed": 2})"},
           {"set_stretch_enabled", R"({"enabled": true})"},
           {"set_stretch_semitones", R"({"semitones": 3})"},
           {"set_stretch_formant", R"({"semitones": 3})"},
           {"set_stretch_tonality", R"({"tonality": 0.5})"},
       }) {
    EXPECT_EQ(invoke_text(c, args(a)), "null") << c;
  }
  // The same map as before the setters ran: without a player the getters answer constants, so no
  // setting may have been remembered.
  EXPECT_EQ(getter_answers(), expected_start(false));
}

TEST_F(PlaybackAnswersTest, WithAPlayerGettersStartAtTheChainsValues) {
  use_player();
  // Compares 28 answers at once: 14 values, 9 flags, the gain list and 4 single bands.
  EXPECT_EQ(getter_answers(), expected_start(true));
}

// Each setter moves its own getter (to the value, or to the bound it was clamped to) and leaves every other alone.
TEST_F(PlaybackAnswersTest, EachSetterClampsAndMovesOnlyItsOwnGetter) {
  use_player();
  // Carried through the whole test and never reset, because settings stay changed. After its five
  // cases the noise gate threshold is expected at -33.5 while all later setters run.
  auto expected = expected_start(true);
  for (const ValueRow& v : kValues) {
    SCOPED_TRACE(v.setter);
    // 1e40 is beyond the largest finite f32, about 3.4e38, yet must still land on a bound. The
    // inside value comes last, leaving the setting away from its start and both bounds, so a later
    // setter that disturbs it is noticed.
    const std::pair<std::string, std::string> cases[] = {
        {"-1e6", v.lo}, {"1e6", v.hi}, {"-1e40", v.lo}, {"1e40", v.hi}, {v.inside, v.inside}};
    for (const auto& [sent, stored] : cases) {
      SCOPED_TRACE(sent);
      set_value(v, sent);
      // For the denoiser threshold nothing is updated, and the comparison then shows only that its
      // setter moves no other getter.
      if (*v.getter) expected[v.getter] = stored;
      EXPECT_EQ(getter_answers(), expected);
    }
  }
  for (const FlagRow& f : kFlags) {
    SCOPED_TRACE(f.setter);
    // Three values cover both switches whatever the start: a flag that begins true changes at the
    // second and third, one that begins false changes at all three.
    for (const char* value : {"true", "false", "true"}) {
      EXPECT_EQ(invoke_text(f.setter, args(std::string(R"({"enabled": )") + value + "}")), "null");
      expected[f.getter] = value;
      EXPECT_EQ(getter_answers(), expected);
    }
  }
}

TEST_F(PlaybackAnswersTest, EqualizerBandsClampIgnoreBandsAboveNineAndSurviveAReset) {
  use_player();
  // The steps build on each other, so each expected list still holds the earlier gains. A gain of
  // 30 is stored as 12.0 and -30 as -12.0; band 10 and the largest u64 are accepted with null but
  // change nothing.
  const std::pair<const char*, const char*> steps[] = {
      {R"({"band": 0, "gainDb": 30})", "[12.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]"},
      {R"({"band": 9, "gainDb": -30})", "[12.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,-12.0]"},
      {R"({"band": 4, "gainDb": 2.5})", "[12.0,0.0,0.0,0.0,2.5,0.0,0.0,0.0,0.0,-12.0]"},
      {R"({"band": 10, "gainDb": 5})", "[12.0,0.0,0.0,0.0,2.5,0.0,0.0,0.0,0.0,-12.0]"},
      {R"({"band": 18446744073709551615, "gainDb": 5})", "[12.0,0.0,0.0,0.0,2.5,0.0,0.0,0.0,0.0,-12.0]"},
  };
  for (const auto& [sent, gains] : steps) {
    SCOPED_TRACE(sent);
    EXPECT_EQ(invoke_text("eq_set_gain", args(sent)), "null");
    EXPECT_EQ(invoke_text("eq_get_all_gains"), gains);
  }
  EXPECT_EQ(invoke_text("eq_get_gain", args(R"({"band": 4})")), "2.5");
  EXPECT_EQ(invoke_text("eq_get_gain", args(R"({"band": 9})")), "-12.0");
  EXPECT_EQ(invoke_text("eq_get_gain", args(R"({"band": 10})")), "0.0");

  EXPECT_EQ(invoke_text("eq_set_all_gains", args(R"({"gains": [1, 2, 3]})")), "null");
  // A short list overwrites only the bands it reaches: 0 to 2 take the new gains, while band 4
  // keeps 2.5 and band 9 keeps -12.0.
  EXPECT_EQ(invoke_text("eq_get_all_gains"), "[1.0,2.0,3.0,0.0,2.5,0.0,0.0,0.0,0.0,-12.0]");
  EXPECT_EQ(invoke_text("eq_set_all_gains", args(R"({"gains": [-1,-2,-3,-4,-5,-6,-7,-8,-9,-99,7,7]})")), "null");
  // Of the twelve gains sent, the first ten are used and both sevens are dropped; the tenth, -99,
  // is clamped to -12.0.
  EXPECT_EQ(invoke_text("eq_get_all_gains"), "[-1.0,-2.0,-3.0,-4.0,-5.0,-6.0,-7.0,-8.0,-9.0,-12.0]");
  EXPECT_EQ(invoke_text("eq_reset"), "null");
  // The list is unchanged, since eq_reset calls the chain's reset, which keeps the band gains.
  EXPECT_EQ(invoke_text("eq_get_all_gains"), "[-1.0,-2.0,-3.0,-4.0,-5.0,-6.0,-7.0,-8.0,-9.0,-12.0]");
}

// These settings have no getter commands, so the test reads them from the player object itself.
TEST_F(PlaybackAnswersTest, PlayerSettingsClampToTheirRanges) {
  use_player();
  struct Case {
    const char* command;
    const char* sent;
    // A pointer to a const getter of the player, which lets one loop check five different
    // settings.
    float (AudioPlayer::*read)() const;
    float stored;
  };
  // The volume is already clamped by the command before the player sees it: 0 is raised to 0.05
  // and 2.5 lowered to 1. The other commands forward the number as sent, and the player limits it,
  // as with speed 10 becoming 4.
  const Case cases[] = {
      {"set_volume", R"({"volume": 0})", &AudioPlayer::volume, 0.05f},
      {"set_volume", R"({"volume": 0.7})", &AudioPlayer::volume, 0.7f},
      {"set_volume", R"({"volume": 2.5})", &AudioPlayer::volume, 1.0f},
      {"set_audio_speed", R"({"speed": 0.01})", &AudioPlayer::speed, 0.05f},
      {"set_audio_speed", R"({"speed": 10})", &AudioPlayer::speed, 4.0f},
      {"set_audio_speed", R"({"speed": 1.25})", &AudioPlayer::speed, 1.25f},
      {"set_stretch_semitones", R"({"semitones": 30})", &AudioPlayer::stretch_semitones, 24.0f},
      {"set_stretch_semitones", R"({"semitones": -30})", &AudioPlayer::stretch_semitones, -24.0f},
      {"set_stretch_formant", R"({"semitones": 30})", &AudioPlayer::stretch_formant, 12.0f},
      {"set_stretch_formant", R"({"semitones": -30})", &AudioPlayer::stretch_formant, -12.0f},
      {"set_stretch_tonality", R"({"tonality": 3})", &AudioPlayer::stretch_tonality, 1.0f},
      {"set_stretch_tonality", R"({"tonality": -3})", &AudioPlayer::stretch_tonality, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.sent);
    EXPECT_EQ(invoke_text(c.command, args(c.sent)), "null");
    // Compares floats exactly, so 0.7 in the JSON must become the same f32 as the literal 0.7f.
    EXPECT_EQ(((*player).*(c.read))(), c.stored);
  }
  // Checked apart from the table because its getter returns a bool and does not fit the float
  // pointer in Case.
  EXPECT_EQ(invoke_text("set_stretch_enabled", args(R"({"enabled": true})")), "null");
  EXPECT_TRUE(player->stretch_enabled());
}

// A missing key and a value of the wrong kind are refused with the router's texts, with or without a player.
TEST_F(PlaybackAnswersTest, MissingAndMistypedArgumentsAreRefusedWithTheirTexts) {
  // The run without a player must come first, because use_player fills the slot for the rest of
  // the test. The last check also relies on that player being there.
  for (bool with_player : {false, true}) {
    if (with_player) use_player();
    for (const std::string& command : all_commands()) {
      const auto arguments = arguments_of(command);
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& [key, kind] = arguments[i];
        // NOLINTBEGIN(performance-inefficient-string-concatenation): the expected texts read best as one expression.
        SCOPED_TRACE(command + " " + key + (with_player ? " with a player" : " without a player"));
        // The keys before this one are given, so the refusal names this one.
        json::Value given = json::object();
        // Matters only for eq_set_gain, the one command with two keys: at i = 1 the object is
        // {"band": 1}, so the missing key is gainDb. A band needs the whole number, as 1.5 would
        // itself be refused.
        for (std::size_t j = 0; j < i; ++j) {
          if (arguments[j].second == Kind::U64) given.add(arguments[j].first, 1);
          else given.add(arguments[j].first, 1.5);
        }
        const std::string prefix = "error: invalid args `" + key + "` for command `" + command + "`: ";
        EXPECT_EQ(invoke_text(command, given), prefix + "command " + command + " missing required key " + key);
        // NOLINTEND(performance-inefficient-string-concatenation)

        json::Value wrong = given;
        // A string is wrong for all four kinds, so one value serves every command. The earlier
        // keys stay valid, and the refusal therefore names this key.
        wrong.add(key, "x");
        std::string expected_type;
        switch (kind) {
          case Kind::F32: expected_type = "invalid type: string, expected f32"; break;
          case Kind::Bool: expected_type = "invalid type: string, expected a boolean"; break;
          case Kind::U64: expected_type = "invalid type: string, expected u64"; break;
          case Kind::F32List: expected_type = "invalid type: string, expected a sequence"; break;
        }
        EXPECT_EQ(invoke_text(command, wrong), prefix + expected_type);
      }
    }
  }
  // A negative integer has the right kind but lies outside u64, so the text says "invalid value"
  // with the number; a fraction such as 2.5 is an "invalid type".
  EXPECT_EQ(invoke_text("eq_set_gain", args(R"({"band": -1, "gainDb": 1})")),
            "error: invalid args `band` for command `eq_set_gain`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(invoke_text("eq_get_gain", args(R"({"band": 2.5})")),
            "error: invalid args `band` for command `eq_get_gain`: invalid type: floating point, expected u64");
  // One bad element refuses the whole list, and the text names the key and the element type, not
  // the position.
  EXPECT_EQ(invoke_text("eq_set_all_gains", args(R"({"gains": [1, true]})")),
            "error: invalid args `gains` for command `eq_set_all_gains`: invalid type: boolean, expected f32");
  // An explicit null counts as a present key of the wrong type, not as a missing one.
  EXPECT_EQ(invoke_text("compressor_set_ratio", args(R"({"ratio": null})")),
            "error: invalid args `ratio` for command `compressor_set_ratio`: invalid type: null, expected f32");
  // Nothing reached the player.
  EXPECT_EQ(getter_answers(), expected_start(true));
}

}  // namespace
}  // namespace voxantra
