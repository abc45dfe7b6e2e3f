/*
 * Tests for PitchShifter, mostly against a fake native side. The entries of kSpyTable append each
 * call to the Spy that g_spy points to, and the fixture sets that pointer before a test and clears
 * it afterwards. Tests then compare the recorded calls, in order and with their arguments, with
 * the expected list. The last test uses the real native shifter instead, to check lengths and
 * buffer bounds.
 */
#include "pitch_shifter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace voxantra {
namespace {

// Records every native call; the function pointers of the table reach it through one global.
struct NativeCall {
  std::string name;
  std::vector<double> args;
  bool operator==(const NativeCall&) const = default;
};

// Besides the calls, it keeps a copy of the samples passed in and both raw pointers, so a test can
// tell whether input and output were separate buffers. Latency is adjustable to reach the empty
// flush.
struct Spy {
  std::vector<NativeCall> calls;
  int64_t latency = 1440;
  std::vector<float> seen_input;
  const float* input = nullptr;
  float* output = nullptr;
};
// Lambdas without captures are needed to convert to plain function pointers, so they can find the
// spy only through a global.
Spy* g_spy = nullptr;
// Gives the fake handle a distinct non-null address. The storage is never read as a real
// StretchHandle.
alignas(16) char g_native_object[16];
StretchHandle* fake_handle() { return reinterpret_cast<StretchHandle*>(g_native_object); }

// Entries are positional and must follow the member order of StretchNativeTable: create, destroy,
// process, flush, latency, reset, transpose, formant.
const StretchNativeTable kSpyTable{
    [](int32_t channels, float rate) {
      g_spy->calls.push_back({"create", {double(channels), double(rate)}});
      return fake_handle();
    },
    [](StretchHandle* h) {
      g_spy->calls.push_back({"destroy", {h == fake_handle() ? 1.0 : 0.0}});
    },
    [](StretchHandle*, const float* in, int32_t in_frames, float* out, int32_t out_frames) {
      g_spy->calls.push_back({"process", {double(in_frames), double(out_frames)}});
      g_spy->seen_input.assign(in, in + in_frames);
      g_spy->input = in;
      g_spy->output = out;
      // A constant that does not occur in the test input shows which samples the native side
      // wrote.
      for (int32_t i = 0; i < out_frames; ++i) out[i] = -1.0f;
    },
    [](StretchHandle*, float* out, int32_t frames) {
      g_spy->calls.push_back({"flush", {double(frames)}});
      for (int32_t i = 0; i < frames; ++i) out[i] = 0.5f;
    },
    [](StretchHandle*) {
      g_spy->calls.push_back({"latency", {}});
      return g_spy->latency;
    },
    [](StretchHandle*) {
      g_spy->calls.push_back({"reset", {}});
    },
    [](StretchHandle*, float semitones, float tonality) {
      g_spy->calls.push_back({"transpose", {double(semitones), double(tonality)}});
    },
    [](StretchHandle*, float semitones, int32_t compensate) {
      g_spy->calls.push_back({"formant", {double(semitones), double(compensate)}});
    },
};

// Widening the same float always gives the same double, so exact comparison of recorded arguments
// works.
NativeCall transpose(float semitones, float tonality) { return {"transpose", {double(semitones), double(tonality)}}; }
// The second argument is fixed at 0 because the shifter sends formant changes without
// compensation.
NativeCall formant(float semitones) { return {"formant", {double(semitones), 0.0}}; }

class PitchShifterTest : public ::testing::Test {
 protected:
  void SetUp() override { g_spy = &spy; }
  // Shifters local to a test body are destroyed before this runs, so their destroy call still
  // finds the spy.
  void TearDown() override { g_spy = nullptr; }
  Spy spy;
};

TEST_F(PitchShifterTest, CreationAppliesTheStartingValuesToTheNativeSide) {
  PitchShifter shifter(24000, kSpyTable);
  EXPECT_THAT(spy.calls,
              ::testing::ElementsAre(NativeCall{"create", {1.0, 24000.0}}, transpose(-2.0f, 0.3f), formant(0.0f)));
  EXPECT_EQ(shifter.sample_rate(), 24000u);
}

TEST_F(PitchShifterTest, DestroysTheNativeShifterOnce) {
  { PitchShifter shifter(48000, kSpyTable); }
  // The argument 1.0 means that the handle passed to destroy was the one create returned.
  EXPECT_EQ(std::count(spy.calls.begin(), spy.calls.end(), NativeCall{"destroy", {1.0}}), 1);
}

struct SetterCase {
  const char* name;
  std::function<void(PitchShifter&)> call;
  std::vector<NativeCall> sent;  // after the starting values
};

// Each case starts from a new shifter at -2 semitones, tonality 0.3 and formant 0. One accepted
// change sends two calls, transpose then formant, and a rejected one sends none.
TEST_F(PitchShifterTest, SettersClampApplyTheThresholdAndResendEverything) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<SetterCase> cases = {
      {"same semitones", [](PitchShifter& s) { s.set_semitones(-2.0f); }, {}},
      {"below threshold", [](PitchShifter& s) { s.set_semitones(-1.995f); }, {}},
      {"above threshold", [](PitchShifter& s) { s.set_semitones(-1.98f); }, {transpose(-1.98f, 0.3f), formant(0.0f)}},
      {"semitones clamp", [](PitchShifter& s) { s.set_semitones(30.0f); }, {transpose(24.0f, 0.3f), formant(0.0f)}},
      {"semitones low clamp",
       [](PitchShifter& s) { s.set_semitones(-99.0f); },
       {transpose(-24.0f, 0.3f), formant(0.0f)}},
      {"formant clamp", [](PitchShifter& s) { s.set_formant(-20.0f); }, {transpose(-2.0f, 0.3f), formant(-12.0f)}},
      {"formant small", [](PitchShifter& s) { s.set_formant(0.005f); }, {}},
      {"tonality clamp", [](PitchShifter& s) { s.set_tonality(2.0f); }, {transpose(-2.0f, 1.0f), formant(0.0f)}},
      {"tonality zero", [](PitchShifter& s) { s.set_tonality(0.0f); }, {transpose(-2.0f, 0.0f), formant(0.0f)}},
      {"nan semitones", [nan](PitchShifter& s) { s.set_semitones(nan); }, {}},
      {"nan tonality", [nan](PitchShifter& s) { s.set_tonality(nan); }, {}},
      {"nan formant", [nan](PitchShifter& s) { s.set_formant(nan); }, {}},
      {"stored values are resent",
       [](PitchShifter& s) {
         // The first setter sends the old tonality with the new formant; the second must send
         // formant 3 again, which shows that stored values are used.
         s.set_formant(3.0f);
         s.set_tonality(0.5f);
       },
       {transpose(-2.0f, 0.3f), formant(3.0f), transpose(-2.0f, 0.5f), formant(3.0f)}},
      {"threshold against the stored value",
       [](PitchShifter& s) {
         s.set_semitones(-1.995f);
         // The step from the previous request is only 0.006, but the distance from the stored -2
         // is 0.011, above the threshold of 0.01.
         s.set_semitones(-1.989f);
       },
       {transpose(-1.989f, 0.3f), formant(0.0f)}},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.name);
    spy.calls.clear();
    PitchShifter shifter(24000, kSpyTable);
    // Drops the create call and the starting values, leaving only what the setter sends.
    spy.calls.clear();
    c.call(shifter);
    EXPECT_EQ(spy.calls, c.sent);
  }
}

TEST_F(PitchShifterTest, StoredValuesFollowTheClamps) {
  PitchShifter shifter(24000, kSpyTable);
  shifter.set_semitones(30.0f);
  shifter.set_formant(-20.0f);
  shifter.set_tonality(2.0f);
  // The NaN must leave the 24 stored by the earlier clamped call.
  shifter.set_semitones(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(shifter.semitones(), 24.0f);
  EXPECT_EQ(shifter.formant(), -12.0f);
  EXPECT_EQ(shifter.tonality(), 1.0f);
}

TEST_F(PitchShifterTest, DisablingResetsOnceAndEnablingDoesNothingMore) {
  PitchShifter shifter(24000, kSpyTable);
  spy.calls.clear();
  // A new shifter is already enabled, so this is no change.
  shifter.set_enabled(true);
  EXPECT_TRUE(spy.calls.empty());
  shifter.set_enabled(false);
  shifter.set_enabled(false);
  EXPECT_THAT(spy.calls, ::testing::ElementsAre(NativeCall{"reset", {}}));
  EXPECT_FALSE(shifter.enabled());
  shifter.set_enabled(true);
  EXPECT_EQ(spy.calls.size(), 1u);
  shifter.set_enabled(false);
  EXPECT_EQ(spy.calls.size(), 2u);
}

TEST_F(PitchShifterTest, ProcessPassesACopyAndOverwritesTheCallersBlock) {
  PitchShifter shifter(24000, kSpyTable);
  spy.calls.clear();
  std::vector<float> empty;
  // An empty block must return before any native call is recorded.
  EXPECT_FALSE(shifter.process(empty));
  EXPECT_TRUE(spy.calls.empty());

  std::vector<float> block = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  EXPECT_TRUE(shifter.process(block));
  EXPECT_THAT(spy.calls, ::testing::ElementsAre(NativeCall{"process", {5.0, 5.0}}));
  EXPECT_THAT(spy.seen_input, ::testing::ElementsAre(0.1f, 0.2f, 0.3f, 0.4f, 0.5f));
  // Input must come from the internal copy, while output goes straight into the caller's block.
  EXPECT_NE(spy.input, block.data());
  EXPECT_EQ(spy.output, block.data());
  EXPECT_THAT(block, ::testing::Each(-1.0f));
}

TEST_F(PitchShifterTest, FlushReturnsTheWholeTailOrNothingWithoutLatency) {
  PitchShifter shifter(24000, kSpyTable);
  spy.calls.clear();
  std::vector<float> tail = shifter.flush();
  EXPECT_EQ(tail.size(), 1440u);
  EXPECT_THAT(tail, ::testing::Each(0.5f));
  EXPECT_THAT(spy.calls, ::testing::ElementsAre(NativeCall{"latency", {}}, NativeCall{"flush", {1440.0}}));

  spy.calls.clear();
  // Without latency, flush() asks for the latency and stops there, so no flush call is recorded.
  spy.latency = 0;
  EXPECT_TRUE(shifter.flush().empty());
  EXPECT_THAT(spy.calls, ::testing::ElementsAre(NativeCall{"latency", {}}));

  spy.calls.clear();
  shifter.reset();
  EXPECT_THAT(spy.calls, ::testing::ElementsAre(NativeCall{"reset", {}}));
}

// Against the real native shifter.
TEST(PitchShifterNativeTest, ShiftsExactlyTheGivenSamplesAndFlushesHalfABlock) {
  PitchShifter shifter(24000);
  std::vector<float> buffer(1000, 0.25f);
  for (int i = 0; i < 960; ++i) buffer[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
  // Each round shifts the previous round's output again in place. Ten rounds feed 9600 samples,
  // well past the latency of 1440.
  for (int round = 0; round < 10; ++round) {
    EXPECT_TRUE(shifter.process(std::span<float>(buffer).first(960)));
  }
  // The 40 samples behind the span keep their fill value, so nothing was written beyond the given
  // length.
  EXPECT_THAT(std::vector<float>(buffer.begin() + 960, buffer.end()), ::testing::Each(0.25f));
  const std::vector<float> tail = shifter.flush();
  // At 24000 the block is 2880 samples, and the tail is half of that.
  EXPECT_EQ(tail.size(), 1440u);
  EXPECT_NEAR(tail.back(), 0.0f, 0.03f);  // the odd-symmetric fold ends near zero
}

}  // namespace
}  // namespace voxantra
