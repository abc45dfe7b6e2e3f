/*
 * Checks the mixer with small limits and traceable numbers: pass-through, saturation, the lag
 * limit and the draining of removed inputs. Each test depends on the order of its pushes and
 * mixes, since a mix consumes what it returns.
 */
#include "capture/sink_input_mixer.h"

#include <gtest/gtest.h>

namespace voxantra {
namespace {

// Distinct neighbouring values reveal a lost, repeated or shifted sample.
std::vector<std::int16_t> ramp(std::size_t n, std::int16_t start, std::int16_t step = 1) {
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(start + step * static_cast<int>(i));
  return out;
}

TEST(SinkInputMixerTest, OneInputPassesThroughAsItArrives) {
  SinkInputMixer m(1600);
  m.add_input(7);
  EXPECT_TRUE(m.mix().empty());
  m.push(7, ramp(100, -50));
  EXPECT_EQ(m.mix(), ramp(100, -50));
  EXPECT_TRUE(m.mix().empty());
  m.push(99, ramp(10, 0));  // not an input: ignored
  EXPECT_TRUE(m.mix().empty());
}

TEST(SinkInputMixerTest, InputsAreMixedAsFarAsAllHaveDeliveredWithSaturation) {
  SinkInputMixer m(1600);
  m.add_input(1);
  m.add_input(2);
  m.push(1, std::vector<std::int16_t>(100, 30000));
  m.push(2, std::vector<std::int16_t>(60, 30000));
  EXPECT_EQ(m.mix(), std::vector<std::int16_t>(60, 32767));
  m.push(2, std::vector<std::int16_t>(40, -31000));
  // Input 1 still has 40 samples of 30000, and 30000 - 31000 is -1000.
  EXPECT_EQ(m.mix(), std::vector<std::int16_t>(40, -1000));
  m.push(1, std::vector<std::int16_t>(5, -30000));
  m.push(2, std::vector<std::int16_t>(5, -30000));
  EXPECT_EQ(m.mix(), std::vector<std::int16_t>(5, -32768));
}

TEST(SinkInputMixerTest, ALaggingInputIsSilenceBeyondTheLagLimit) {
  SinkInputMixer m(1600);
  m.add_input(1);
  m.add_input(2);  // paused: delivers nothing
  m.push(1, ramp(2000, 0));
  // 2000 pending less the limit of 1600 lets 400 out; the 1600 left are within the limit, so the
  // next mix is empty.
  EXPECT_EQ(m.mix(), ramp(400, 0));
  EXPECT_TRUE(m.mix().empty());
  // When it starts it lines up with what the other input has pending.
  m.push(2, std::vector<std::int16_t>(100, 1000));
  // Input 1 resumes at its sample 400, so the sum starts at 400 + 1000.
  EXPECT_EQ(m.mix(), ramp(100, 1400));
}

TEST(SinkInputMixerTest, ARemovedInputsLastSamplesStillGoOut) {
  SinkInputMixer m(1600);
  m.add_input(1);
  m.add_input(2);
  m.push(1, ramp(100, 0));
  m.remove_input(1);
  EXPECT_FALSE(m.has_input(1));
  EXPECT_TRUE(m.has_input(2));
  EXPECT_TRUE(m.mix().empty());  // waits for the open input
  m.push(2, std::vector<std::int16_t>(50, 1));
  EXPECT_EQ(m.mix(), ramp(50, 1));
  m.remove_input(2);
  // No open input is left to wait for, so samples 50 to 99 of the closed input go out at once.
  EXPECT_EQ(m.mix(), ramp(50, 50));
  EXPECT_TRUE(m.mix().empty());
}

}  // namespace
}  // namespace voxantra
