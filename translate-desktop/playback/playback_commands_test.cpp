// The playback, equalizer and effect commands through the router: every one of them over a recording fake player
// (exact operation and argument, no clamping on the way), the answers without a player, set_volume's own clamp and
// the log texts of the equalizer list commands.
#include "playback/playback_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <span>

#include "audio/player/fake_output.h"
#include "base/json_writer.h"
#include "base/testing/log_capture.h"
#include "commands/router_test_support.h"
#include "playback/playback_service.h"

namespace voxantra {
namespace {

using testing::args;

// The names the fake records chain settings and stages by.
constexpr const char* kSettingNames[] = {
    "noise_gate_threshold", "noise_gate_attack", "noise_gate_release", "denoiser_threshold", "compressor_threshold",
    "compressor_ratio",     "compressor_attack", "compressor_release", "exciter_amount",     "spectral_amount",
    "spectral_freq",        "loudness_target",   "limiter_threshold",  "limiter_release",    "breath_amount",
};
// The order must follow chain::Stage, because FakeEffects::name picks an entry by chain::index_of;
// the same holds for the setting names above and chain::Setting.
constexpr const char* kStageNames[] = {"eq",       "noise_gate", "denoiser", "compressor", "exciter",
                                       "spectral", "loudness",   "limiter",  "breath"};
// Compares the counts alone: a setting or stage added to the chain stops the build here until it
// has a name, instead of being read past the end of an array. Two names in the wrong order still
// compile and show up as a mismatch with kOperationOf.
static_assert(std::size(kSettingNames) == chain::kSettingCount && std::size(kStageNames) == chain::kStageCount);

// Records every call as "operation(argument)"; getters answer a value of their own that no constant shares.
class FakeCalls {
 public:
  // One log for the player and its effects, in call order. Tests clear it before a command, so
  // that a size of 1 means that command made exactly one call.
  std::vector<std::string> calls;
  // Keyed by the recorded operation, such as "get exciter_amount". It outlives a clear of calls,
  // so a getter asked again gives the same number.
  std::map<std::string, float> f32_answers;

  // Produces texts such as "set_speed(12345.5)", or "reset()" when the argument is empty.
  void record(const std::string& op, const std::string& arg) { calls.push_back(op + "(" + arg + ")"); }
  // A getter's answer: 100 plus the order in which the getter was first asked, in quarters.
  float answer(const std::string& op) {
    record(op, "");
    // The size is read before the insertion, so the first getter gets 100.0, the second 100.25 and
    // the third 100.5. Quarters are exact in a float, which keeps the text comparison free of
    // rounding.
    auto [it, added] = f32_answers.try_emplace(op, 100.0f + 0.25f * static_cast<float>(f32_answers.size()));
    return it->second;
  }
};

// The chain's settings as the fake player hands them out.
class FakeEffects {
 public:
  // Keeps a reference to the log of the player that owns it, so the two must stay together; a
  // copied FakePlayer would go on recording into the original.
  explicit FakeEffects(FakeCalls& log) : log_(log) {}
  void set(chain::Setting s, float v) { log_.record(std::string("set ") + name(s), json::format_float(v)); }
  float get(chain::Setting s) { return log_.answer(std::string("get ") + name(s)); }
  void set_enabled(chain::Stage s, bool v) { log_.record(std::string("set_enabled ") + name(s), v ? "true" : "false"); }
  // Flags answer the opposite of their no-player constant, so a constant answered by mistake shows.
  bool enabled(chain::Stage s) {
    log_.record(std::string("enabled ") + name(s), "");
    // The limiter is the one stage whose answer without a player is true, so it is the one that
    // answers false here.
    return s != chain::Stage::Limiter;
  }
  void set_gain(std::uint64_t band, float gain) {
    // Band first, then gain, separated by ", ": the form loud_arguments builds for a command with
    // two arguments, here "12, 12345.5".
    log_.record("set_gain", std::to_string(band) + ", " + json::format_float(gain));
  }
  float gain(std::uint64_t band) {
    log_.record("gain", std::to_string(band));
    // A fixed value instead of answer(), because the call is recorded with its band as argument.
    // The router test therefore has a case of its own for eq_get_gain.
    return -7.25f;
  }
  std::array<float, chain::kBandCount> gains() {
    log_.record("gains", "");
    // The bands not listed are zero-filled, so the command answers the three values followed by
    // zeros up to the tenth band.
    return {0.0f, -3.5f, 2.0f};
  }
  // The list is logged through gains_text, which puts a space after each comma; JSON answers have
  // none. That is why the two expected forms differ in the tests.
  void set_all_gains(std::span<const float> gains) { log_.record("set_all_gains", gains_text(gains)); }
  void reset() { log_.record("reset", ""); }

 private:
  static const char* name(chain::Setting s) { return kSettingNames[chain::index_of(s)]; }
  static const char* name(chain::Stage s) { return kStageNames[chain::index_of(s)]; }
  FakeCalls& log_;
};

// Stands in for AudioPlayer as the template argument of PlaybackCommands, so its operations need
// the names and argument types that template calls. The macros below turn the method name into the
// recorded text, which keeps the two from drifting apart.
class FakePlayer : public FakeCalls {
 public:
  FakeEffects& effects() { return effects_; }

#define VOX_FAKE_SET_F32(op) \
  void op(float v) { record(#op, json::format_float(v)); }
#define VOX_FAKE_SET_BOOL(op) \
  void op(bool v) { record(#op, v ? "true" : "false"); }
#define VOX_FAKE_ACTION(op) \
  void op() { record(#op, ""); }

  VOX_FAKE_SET_F32(set_volume)
  VOX_FAKE_SET_F32(set_speed)
  VOX_FAKE_SET_BOOL(set_stretch_enabled)
  VOX_FAKE_SET_F32(set_stretch_semitones)
  VOX_FAKE_SET_F32(set_stretch_formant)
  VOX_FAKE_SET_F32(set_stretch_tonality)
  VOX_FAKE_ACTION(interrupt)
  VOX_FAKE_ACTION(clear_interrupt)

 private:
  // Binding to *this is sound at this point because the FakeCalls base is constructed before the
  // members.
  FakeEffects effects_{*this};
};

#undef VOX_FAKE_SET_F32
#undef VOX_FAKE_SET_BOOL
#undef VOX_FAKE_ACTION

// Puts the command template over the fake player behind the interface the router calls. The
// coroutine form finishes without suspending: it forwards to call(), written with this-> because
// the parameter has the same name.
class FakePlaybackService final : public CommandService {
 public:
  explicit FakePlaybackService(PlaybackParts<FakePlayer> parts) : commands_(std::move(parts)) {}
  Reply call(CommandCall& call) override { return commands_.call(call).value(); }
  boost::asio::awaitable<Reply> run(CommandCall& call) override { co_return this->call(call); }

 private:
  PlaybackCommands<FakePlayer> commands_;
};

// The player operation or chain setting each command reaches, where its name is not the command's own.
const std::map<std::string_view, std::string_view> kOperationOf = {
    {"set_audio_speed", "set_speed"},
    {"interrupt_speech", "interrupt"},
    {"clear_speech_interrupt", "clear_interrupt"},
    {"eq_set_gain", "set_gain"},
    {"eq_get_gain", "gain"},
    {"eq_set_enabled", "set_enabled eq"},
    {"eq_is_enabled", "enabled eq"},
    {"eq_get_all_gains", "gains"},
    {"eq_set_all_gains", "set_all_gains"},
    {"eq_reset", "reset"},
    {"denoiser_set_enabled", "set_enabled denoiser"},
    {"denoiser_is_enabled", "enabled denoiser"},
    {"denoiser_set_threshold", "set denoiser_threshold"},
    {"spectral_enhancer_set_enabled", "set_enabled spectral"},
    {"spectral_enhancer_is_enabled", "enabled spectral"},
    {"spectral_enhancer_set_amount", "set spectral_amount"},
    {"spectral_enhancer_amount", "get spectral_amount"},
    {"spectral_enhancer_set_frequency", "set spectral_freq"},
    {"spectral_enhancer_frequency", "get spectral_freq"},
    {"breath_controller_set_enabled", "set_enabled breath"},
    {"breath_controller_is_enabled", "enabled breath"},
    {"breath_controller_set_amount", "set breath_amount"},
    {"breath_controller_amount", "get breath_amount"},
    {"noise_gate_set_enabled", "set_enabled noise_gate"},
    {"noise_gate_is_enabled", "enabled noise_gate"},
    {"noise_gate_threshold", "get noise_gate_threshold"},
    {"noise_gate_set_threshold", "set noise_gate_threshold"},
    {"noise_gate_attack", "get noise_gate_attack"},
    {"noise_gate_set_attack", "set noise_gate_attack"},
    {"noise_gate_release", "get noise_gate_release"},
    {"noise_gate_set_release", "set noise_gate_release"},
    {"compressor_set_enabled", "set_enabled compressor"},
    {"compressor_is_enabled", "enabled compressor"},
    {"compressor_threshold", "get compressor_threshold"},
    {"compressor_set_threshold", "set compressor_threshold"},
    {"compressor_ratio", "get compressor_ratio"},
    {"compressor_set_ratio", "set compressor_ratio"},
    {"compressor_attack", "get compressor_attack"},
    {"compressor_set_attack", "set compressor_attack"},
    {"compressor_release", "get compressor_release"},
    {"compressor_set_release", "set compressor_release"},
    {"exciter_set_enabled", "set_enabled exciter"},
    {"exciter_is_enabled", "enabled exciter"},
    {"exciter_amount", "get exciter_amount"},
    {"exciter_set_amount", "set exciter_amount"},
    {"limiter_set_enabled", "set_enabled limiter"},
    {"limiter_is_enabled", "enabled limiter"},
    {"limiter_threshold", "get limiter_threshold"},
    {"limiter_set_threshold", "set limiter_threshold"},
    {"limiter_release", "get limiter_release"},
    {"limiter_set_release", "set limiter_release"},
    {"loudness_set_enabled", "set_enabled loudness"},
    {"loudness_is_enabled", "enabled loudness"},
    {"loudness_target", "get loudness_target"},
    {"loudness_set_target", "set loudness_target"},
};

// What each getter answers without a player.
const std::map<std::string_view, std::string_view> kNoPlayerAnswers = {
    {"eq_get_gain", "0.0"},
    {"eq_is_enabled", "false"},
    {"eq_get_all_gains", "[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]"},
    {"denoiser_is_enabled", "false"},
    {"spectral_enhancer_is_enabled", "false"},
    {"spectral_enhancer_amount", "0.0"},
    {"spectral_enhancer_frequency", "8000.0"},
    {"breath_controller_is_enabled", "false"},
    {"breath_controller_amount", "0.5"},
    {"noise_gate_is_enabled", "false"},
    {"noise_gate_threshold", "-40.0"},
    {"noise_gate_attack", "1.0"},
    {"noise_gate_release", "50.0"},
    {"compressor_is_enabled", "false"},
    {"compressor_threshold", "-20.0"},
    {"compressor_ratio", "2.0"},
    {"compressor_attack", "10.0"},
    {"compressor_release", "80.0"},
    {"exciter_is_enabled", "false"},
    {"exciter_amount", "0.3"},
    {"limiter_is_enabled", "true"},
    {"limiter_threshold", "-1.0"},
    {"limiter_release", "10.0"},
    {"loudness_is_enabled", "false"},
    {"loudness_target", "-16.0"},
};

// Taken from the command table rather than from a list in the test, so a new playback command is
// covered as soon as it is registered. The pointers lead into that table and stay valid as long as
// it does.
std::vector<const CommandSpec*> playback_commands() {
  std::vector<const CommandSpec*> out;
  for (const CommandSpec& c : command_table()) {
    if (c.body.service == Service::Playback) out.push_back(&c);
  }
  return out;
}

// Arguments far outside every setting's range, so a clamp on the way to the player would show.
json::Value loud_arguments(const CommandSpec& spec, std::string& expected_argument) {
  // The object to send and the text the fake is expected to record are built side by side, in the
  // order of spec.args. The caller passes an empty string; a command without arguments leaves it
  // empty, which gives "reset()".
  json::Value a = json::object();
  for (const ArgSpec& arg : spec.args) {
    std::string text;
    switch (arg.kind) {
      case ArgKind::F32:
        a.add(std::string(arg.key), 12345.5);
        text = "12345.5";
        break;
      case ArgKind::Bool:
        a.add(std::string(arg.key), true);
        text = "true";
        break;
      case ArgKind::U64:
        // Band 12 lies past the ten bands, so a bounds check made before the player would show as
        // a missing call.
        a.add(std::string(arg.key), 12);
        text = "12";
        break;
      case ArgKind::F32List: {
        json::Array gains;
        // Twelve gains, from -20 to -9, are two more than there are bands; a list cut or padded on
        // the way would not match the text below.
        for (int i = 0; i < 12; ++i) gains.emplace_back(-20.0 + i);
        a.add(std::string(arg.key), std::move(gains));
        text = "[-20.0, -19.0, -18.0, -17.0, -16.0, -15.0, -14.0, -13.0, -12.0, -11.0, -10.0, -9.0]";
        break;
      }
      // This continues the for loop, not just the switch, so an argument of another kind is
      // neither sent nor added to the expected text.
      default: continue;
    }
    if (!expected_argument.empty()) expected_argument += ", ";
    expected_argument += text;
  }
  return a;
}

class PlaybackCommandsTest : public testing::RouterTest {
 protected:
  // The test keeps this pointer and fake_slot holds the same one, so calls made through the router
  // can be read here.
  std::shared_ptr<FakePlayer> fake = std::make_shared<FakePlayer>();
  Shared<std::optional<std::shared_ptr<FakePlayer>>> fake_slot{std::optional(fake)};

  // Until a test calls this, commands go to the service the base fixture provides, and the tests
  // for a missing player depend on that. The swap lasts for the rest of the test.
  void use_fake_player() {
    // The settings and the interrupt flag are those of the application state, so a test can check
    // there what a command changed besides the player.
    app.services->set_service(Service::Playback, std::make_shared<FakePlaybackService>(PlaybackParts<FakePlayer>{
                                                     fake_slot, app.state.app_settings, app.state.speech_interrupted}));
  }
};

TEST_F(PlaybackCommandsTest, EveryCommandReachesItsPlayerOperationWithTheArgumentAsRead) {
  use_fake_player();
  auto commands = playback_commands();
  // Guards the loop as well: with an empty list the test would pass without checking anything.
  ASSERT_EQ(commands.size(), kPlaybackCommandCount);
  for (const CommandSpec* spec : commands) {
    SCOPED_TRACE(spec->name);
    fake->calls.clear();
    std::string argument;
    json::Value sent = loud_arguments(*spec, argument);
    Reply r = invoke(spec->name, sent);
    ASSERT_TRUE(r.ok()) << r.error();

    // Commands missing from the map reach an operation of their own name, such as
    // set_stretch_enabled or set_volume.
    std::string_view op = kOperationOf.contains(spec->name) ? kOperationOf.at(spec->name) : spec->name;
    // set_volume clamps before the player (its own table below); everything else arrives untouched.
    if (spec->name == "set_volume") argument = "1.0";
    // A fatal check, because the next line reads the first entry. It also catches a command that
    // calls the player twice.
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0], std::string(op) + "(" + argument + ")");

    std::string answered = json::write_compact(r.value());
    switch (spec->result) {
      case ResultKind::Nothing: EXPECT_EQ(answered, "null"); break;
      // The fake stored its answer under the recorded operation, so the same key, such as "get
      // compressor_ratio", finds the number the command must pass back.
      case ResultKind::F32:
        if (spec->name == "eq_get_gain") EXPECT_EQ(answered, "-7.25");
        else EXPECT_EQ(answered, json::format_float(fake->f32_answers.at(std::string(op))));
        break;
      // These are the fake's flags, the reverse of the constants for a missing player.
      case ResultKind::Bool: EXPECT_EQ(answered, spec->name == "limiter_is_enabled" ? "false" : "true"); break;
      case ResultKind::F32List: EXPECT_EQ(answered, "[0.0,-3.5,2.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]"); break;
      // A playback command with a new result kind fails here until its expected answer is written
      // down.
      default: ADD_FAILURE() << "unexpected result kind"; break;
    }
  }
}

TEST_F(PlaybackCommandsTest, WithoutAPlayerGettersAnswerTheirConstantsAndSettersNull) {
  std::size_t getters = 0;
  for (const CommandSpec* spec : playback_commands()) {
    SCOPED_TRACE(spec->name);
    // Arguments are still sent, since a missing one would be refused before the lack of a player
    // mattered; the expected text has no use here.
    std::string ignored;
    Reply r = invoke(spec->name, loud_arguments(*spec, ignored));
    ASSERT_TRUE(r.ok()) << r.error();
    std::string answered = json::write_compact(r.value());
    if (spec->result == ResultKind::Nothing) {
      EXPECT_EQ(answered, "null");
    } else {
      // A getter without an entry stops the test here, before at() could throw.
      ASSERT_TRUE(kNoPlayerAnswers.contains(spec->name));
      EXPECT_EQ(answered, kNoPlayerAnswers.at(spec->name));
      ++getters;
    }
  }
  // The check in the other direction: an entry that no getter used, for instance after a command
  // was renamed, makes the counts differ.
  EXPECT_EQ(getters, kNoPlayerAnswers.size());
}

TEST_F(PlaybackCommandsTest, SetVolumeClampsAndUpdatesTheSettingsWithOrWithoutAPlayer) {
  // The applied range runs from 0.05 to 1.0. 1e40 is larger than a float can hold, yet it must be
  // clamped to 1.0 and not refused, and -1e40 must end at 0.05.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0.05"}, {"2.5", "1.0"}, {"0.7", "0.7"}, {"1e40", "1.0"}, {"-1e40", "0.05"}, {"0.05", "0.05"},
  };
  // The run without a player has to come first, because use_fake_player cannot be undone within
  // the test.
  for (bool with_player : {false, true}) {
    if (with_player) use_fake_player();
    for (const auto& [sent, applied] : cases) {
      SCOPED_TRACE(std::string(sent) + (with_player ? " with a player" : " without a player"));
      // Each case starts from 0.3, which is none of the applied values, so a volume that was never
      // written would show. The language and the flag are set to recognizable values for the same
      // reason.
      app.state.app_settings.set(AppSettings{"de", 0.3f, false});
      fake->calls.clear();
      EXPECT_EQ(invoke_text("set_volume", args(std::string(R"({"volume": )") + sent + "}")), "null");
      AppSettings after = app.state.app_settings.get();
      EXPECT_EQ(json::format_float(after.volume), applied);
      EXPECT_EQ(after.target_language, "de");  // only the volume changes
      EXPECT_FALSE(after.auto_play_audio);
      if (with_player) {
        ASSERT_EQ(fake->calls.size(), 1u);
        EXPECT_EQ(fake->calls[0], std::string("set_volume(") + applied + ")");
      }
    }
  }
}

TEST_F(PlaybackCommandsTest, RefusedArgumentsNeverReachThePlayer) {
  use_fake_player();
  const std::pair<const char*, const char*> cases[] = {
      {"set_volume", R"({"volume": "0.5"})"},
      {"set_volume", R"({"volume": null})"},
      {"compressor_set_ratio", R"({"ratio": "NaN"})"},
      {"eq_get_gain", R"({"band": -1})"},
      {"eq_get_gain", R"({"band": 2.5})"},
      {"eq_set_gain", R"({"band": 2.0, "gainDb": 1})"},
      {"eq_set_all_gains", R"({"gains": [1, "2"]})"},
      {"eq_set_all_gains", R"({"gains": 3})"},
      {"set_stretch_formant", R"({"formant": 3})"},
  };
  // A number in quotes is not converted, a band of 2.0 is refused although its value is whole, and
  // one wrong element refuses the whole gain list.
  for (const auto& [name, sent] : cases) {
    SCOPED_TRACE(std::string(name) + " " + sent);
    Reply r = invoke(name, args(sent));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("invalid args `")) << r.error();
  }
  // Checked once after the loop, as no case may leave a call behind. The volume below is still
  // 1.0, so a refused set_volume has not touched the settings either.
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_EQ(app.state.app_settings.get().volume, 1.0f);
}

TEST_F(PlaybackCommandsTest, GainListsOfAnyLengthGoToThePlayerWhole) {
  use_fake_player();
  // An empty list, a short one, exactly one gain per band, and far more than there are bands.
  for (std::size_t n : {0u, 3u, 10u, 1000u}) {
    fake->calls.clear();
    json::Array gains(n, json::Value(1.5));
    json::Value a = json::object();
    a.add("gains", std::move(gains));
    EXPECT_EQ(invoke_text("eq_set_all_gains", a), "null");
    ASSERT_EQ(fake->calls.size(), 1u);
    std::string expected = "[";
    // The separator goes before each gain except the first, so three gains give "[1.5, 1.5, 1.5]"
    // and none gives "[]".
    for (std::size_t i = 0; i < n; ++i) expected += i ? ", 1.5" : "1.5";
    EXPECT_EQ(fake->calls[0], "set_all_gains(" + expected + "])");
  }
}

TEST_F(PlaybackCommandsTest, InterruptRaisesTheFlagAndClearingLeavesIt) {
  EXPECT_EQ(invoke_text("interrupt_speech"), "null");
  // There is no player in this test: raising the flag does not depend on one.
  EXPECT_TRUE(app.state.speech_interrupted->load());
  EXPECT_EQ(invoke_text("clear_speech_interrupt"), "null");
  EXPECT_TRUE(app.state.speech_interrupted->load());  // only the live session lowers it
}

TEST(GainsText, WritesEveryNumberWithADecimalPlace) {
  const std::pair<std::vector<float>, std::string> cases[] = {
      {{}, "[]"},
      {{0.0f, -3.5f, 2.0f}, "[0.0, -3.5, 2.0]"},
      {{12.0f}, "[12.0]"},
      {{0.1f, 1e-7f, 1e16f}, "[0.1, 1e-7, 1e16]"},
      {{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}, "[inf, -inf]"},
  };
  // Whole values gain a ".0" (12 becomes 12.0), very small and very large ones switch to exponent
  // form (1e-7, 1e16), and infinities are written as inf and -inf.
  for (const auto& [gains, text] : cases) EXPECT_EQ(gains_text(gains), text);
}

TEST_F(PlaybackCommandsTest, EqualizerListCommandsLogTheirTexts) {
  // The capture has to exist before the first command, or that command's lines would be missed.
  testing::LogCapture log;
  (void)invoke("eq_get_all_gains");
  (void)invoke("eq_set_all_gains", args(R"({"gains": [1, 2]})"));
  (void)invoke("eq_set_enabled", args(R"({"enabled": false})"));
  EXPECT_EQ(log.count("info Command eq_get_all_gains called"), 1u);
  EXPECT_EQ(log.count("info eq_get_all_gains returning: [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]"), 1u);
  EXPECT_EQ(log.count("warning eq_set_all_gains: audio_player is None"), 1u);
  EXPECT_EQ(log.count("info Command eq_set_enabled called: false"), 1u);
  EXPECT_EQ(log.count("warning eq_set_enabled: audio_player is None"), 1u);

  use_fake_player();
  (void)invoke("eq_set_all_gains", args(R"({"gains": [0, -3.5, 2]})"));
  // With a player the gains are logged as they were read. The earlier call in this test logged a
  // different list, so the count stays at 1.
  EXPECT_EQ(log.count("info Command eq_set_all_gains called, gains: [0.0, -3.5, 2.0]"), 1u);
}

// The production player behind the same commands: its own clamps and band limits answer.
TEST_F(PlaybackCommandsTest, TheAudioPlayerClampsWhatTheCommandsForward) {
  // The real player runs over a fake output host, so the test needs no sound device.
  auto created = AudioPlayer::create(std::make_shared<testing::FakeOutputHost>());
  ASSERT_TRUE(created.ok()) << created.error();
  // Filling the slot in the state is enough; the service is not replaced here and finds the player
  // there.
  app.state.audio_player.set(created.value());
  EXPECT_EQ(invoke_text("compressor_set_ratio", args(R"({"ratio": 50})")), "null");
  // The ratio of 50 was accepted by the command and limited to 20 by the player.
  EXPECT_EQ(invoke_text("compressor_ratio"), "20.0");
  EXPECT_EQ(invoke_text("eq_set_all_gains", args(R"({"gains": [30, -30, 3]})")), "null");
  // Band 12 does not exist: the command still answers null, and the list read next shows that no
  // gain changed.
  EXPECT_EQ(invoke_text("eq_set_gain", args(R"({"band": 12, "gainDb": 5})")), "null");
  // 30 and -30 are limited to 12 and -12 while 3 passes; the seven bands the short list did not
  // name read 0.0.
  EXPECT_EQ(invoke_text("eq_get_all_gains"), "[12.0,-12.0,3.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]");
  // Valid bands are 0 to 9, so 10 is the first one past the end and reads as 0.0.
  EXPECT_EQ(invoke_text("eq_get_gain", args(R"({"band": 10})")), "0.0");
  EXPECT_EQ(invoke_text("eq_reset"), "null");
  // The gains read the same after eq_reset as before it, so code that wants a flat curve must set
  // the gains itself.
  EXPECT_EQ(invoke_text("eq_get_all_gains"), "[12.0,-12.0,3.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]");
  EXPECT_EQ(invoke_text("set_volume", args(R"({"volume": 0.7})")), "null");
  EXPECT_EQ(created.value()->volume(), 0.7f);
  EXPECT_EQ(invoke_text("limiter_is_enabled"), "true");
}

}  // namespace
}  // namespace voxantra
