/*
 * Feeds synthetic chunks of known loudness to the voice activity gate and checks what it sends for
 * each: zeros, the chunk as captured, or the queued pre-roll. The gate tests start from a fresh
 * Fixture, pass chunks through gate() and judge the result by the returned sends and flags and by
 * the vad() and hold() state. Time is a plain value that the tests advance themselves, so the
 * six-second hold runs without waiting. The two shared flags let a test reset the gate or report
 * idle playback from outside.
 */
#include "provider/google/live/voice_activity_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/pcm_rms.h"

namespace voxantra {
namespace {

using namespace std::chrono_literals;

// Chunks of 160 samples: loud (RMS 0.5), quiet (RMS ~0.003), mid (between the two thresholds).
PcmChunk chunk_of(std::int16_t sample, std::uint8_t tag = 0) {
  // 160 samples of two bytes each; the tag appended below makes the chunk 321 bytes long.
  PcmChunk c(320);
  for (std::size_t i = 0; i < 160; ++i) {
    // The sign alternates, so every sample has the same magnitude and the RMS is simply sample /
    // 32768: 16384 gives 0.5. The unsigned cast keeps the two's complement bits for the byte
    // split, e.g. -16384 becomes 0xC000 and is stored as 00 C0.
    const auto s = static_cast<std::uint16_t>(i % 2 ? -sample : sample);
    c[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
    c[2 * i + 1] = static_cast<std::uint8_t>(s >> 8);
  }
  c.push_back(tag);  // odd trailing byte: ignored by the RMS, tells chunks apart
  return c;
}
PcmChunk loud(std::uint8_t tag = 0) { return chunk_of(16384, tag); }
PcmChunk quiet(std::uint8_t tag = 0) { return chunk_of(100, tag); }
PcmChunk mid(std::uint8_t tag = 0) { return chunk_of(300, tag); }  // RMS ~0.009

// Looks at the trailing tag byte too, so a chunk with a nonzero tag passes only if the gate wiped
// its whole length. An empty chunk also passes, which is why the size of a zeroed chunk is checked
// separately.
bool is_zeros(const PcmChunk& c) {
  for (auto b : c)
    if (b != 0) return false;
  return true;
}

// `gate` is declared after the limits and both flags because members are initialised in
// declaration order and its initialiser reads them. The fixture shares ownership of the flags with
// whatever copies the gate keeps.
struct Fixture {
  LiveLoopLimits limits;
  SharedFlag reset = std::make_shared<std::atomic<bool>>(false);
  SharedFlag release = std::make_shared<std::atomic<bool>>(false);
  VoiceActivityGate gate{limits, reset, release};
  Clock::time_point now{};
};

TEST(Pcm16Rms, Table) {
  struct Case {
    PcmChunk pcm;
    double rms;
  };
  // Alternates -32768 (00 80) and 32767 (FF 7F), the widest swing 16 bits allow. The mean square
  // falls just short of 1 because of the positive side, hence 0.99998474.
  PcmChunk full_square;
  for (int i = 0; i < 8; ++i) {
    full_square.push_back(i % 2 ? 0xFF : 0x00);
    full_square.push_back(i % 2 ? 0x7F : 0x80);
  }
  const std::vector<Case> cases = {
      {{}, 0.0},
      {{0x7F}, 0.0},  // one byte: no sample
      {PcmChunk(64, 0), 0.0},
      {{0x00, 0x40, 0x00, 0xC0}, 0.5},  // +16384, -16384
      {{0x00, 0x40, 0x55}, 0.5},        // trailing odd byte ignored
      {full_square, 0.99998474},
  };
  for (const auto& c : cases) EXPECT_NEAR(pcm16_rms_double(c.pcm), c.rms, 1e-6);
  // Ties the helpers to the default thresholds: if a changed limit moved `mid` out of the band
  // between quiet and loud, the sequence tests below would no longer exercise what their letters
  // say.
  EXPECT_GE(pcm16_rms_double(loud()), LiveLoopLimits{}.loud_rms);
  EXPECT_LT(pcm16_rms_double(quiet()), LiveLoopLimits{}.quiet_rms);
  EXPECT_GE(pcm16_rms_double(mid()), LiveLoopLimits{}.quiet_rms);
  EXPECT_LT(pcm16_rms_double(mid()), LiveLoopLimits{}.loud_rms);
}

TEST(VoiceActivityGate, OnsetSendsPreRollOldestFirstWithTheThirdLoudChunkLast) {
  Fixture f;
  // 25 chunks overfill the pre-roll, which keeps 20, so the test also sees which ones are dropped.
  for (std::uint8_t i = 0; i < 25; ++i) {
    auto out = f.gate.gate(quiet(i), f.now);
    ASSERT_EQ(out.sends.size(), 1u);
    EXPECT_TRUE(is_zeros(out.sends[0]));
    EXPECT_TRUE(out.end_of_pass);
  }
  // The first two loud chunks still go out as zeros, but their audio is queued and appears in the
  // burst below.
  for (std::uint8_t i = 100; i < 102; ++i) {
    auto out = f.gate.gate(loud(i), f.now);
    ASSERT_EQ(out.sends.size(), 1u);
    EXPECT_TRUE(is_zeros(out.sends[0]));
    EXPECT_FALSE(out.speech_started);
  }
  auto out = f.gate.gate(loud(102), f.now);
  EXPECT_TRUE(out.speech_started);
  EXPECT_TRUE(out.end_of_pass);
  // 20 queued chunks plus the one that completes the onset.
  ASSERT_EQ(out.sends.size(), 21u);
  // 25 quiet and 2 loud chunks were queued; keeping the last 20 drops quiet 0 to 6, so quiet 7 to
  // 24 fill the first 18 places.
  for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(out.sends[i], quiet(static_cast<std::uint8_t>(7 + i)));
  EXPECT_EQ(out.sends[18], loud(100));
  EXPECT_EQ(out.sends[19], loud(101));
  EXPECT_EQ(out.sends[20], loud(102));
  EXPECT_TRUE(f.gate.vad().in_speech);
  // The chunk that starts speech counts as speech chunk 1; the length limit tested further down
  // depends on this.
  EXPECT_EQ(f.gate.vad().speech_chunks, 1u);
  EXPECT_TRUE(f.gate.vad().pre_roll.empty());
}

// One letter per chunk: L loud, Q quiet, M between the thresholds. Expected: Z zeros, C as captured, P the pre-roll.
TEST(VoiceActivityGate, ChunkSequencesTable) {
  struct Case {
    std::string name;
    std::string input;
    std::string sent;
    bool in_speech;
    std::uint32_t onset_count;
  };
  // In "LQLL" the quiet chunk resets the onset count, so only the last two loud ones count and it
  // ends at 2. The two long rows sit on either side of the limit: 29 quiet chunks and a loud one
  // give 30 captured chunks, while a 30th quiet one ends speech and is itself sent as zeros.
  const std::vector<Case> cases = {
      {"silence goes out as zeros", "QQQQ", "ZZZZ", false, 0},
      {"interrupted onset does not start speech", "LQLL", "ZZZZ", false, 2},
      {"three loud in a row start speech", "LLL", "ZZP", true, 0},
      {"speech continues on mid and loud", "LLLMLQ", "ZZPCCC", true, 0},
      {"29 quiet then loud keeps speech", "LLL" + std::string(29, 'Q') + "L", "ZZP" + std::string(30, 'C'), true, 0},
      {"30 quiet end speech, the 30th as zeros", "LLL" + std::string(30, 'Q'), "ZZP" + std::string(29, 'C') + "Z",
       false, 0},
      {"mid never starts speech", "MMMM", "ZZZZ", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::string sent;
    for (char k : c.input) {
      auto out = f.gate.gate(k == 'L' ? loud() : k == 'Q' ? quiet() : mid(), f.now);
      // More than one send marks the onset, where the queued chunks leave together with the
      // current one.
      if (out.sends.size() > 1) {
        sent += 'P';
      } else {
        ASSERT_EQ(out.sends.size(), 1u);
        sent += is_zeros(out.sends[0]) ? 'Z' : 'C';
      }
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(f.gate.vad().in_speech, c.in_speech);
    EXPECT_EQ(f.gate.vad().onset_count, c.onset_count);
  }
}

TEST(VoiceActivityGate, EndOfSpeechAndMutedChunksSkipEndOfPassSteps) {
  Fixture f;
  for (int i = 0; i < 3; ++i) (void)f.gate.gate(loud(), f.now);
  for (int i = 0; i < 29; ++i) EXPECT_TRUE(f.gate.gate(quiet(), f.now).end_of_pass);
  EXPECT_FALSE(f.gate.gate(quiet(), f.now).end_of_pass);  // the 30th ends speech
  // Model output mutes the microphone, so the loud chunk after it is zeroed and reports no end of
  // pass.
  f.gate.on_model_output();
  auto out = f.gate.gate(loud(), f.now);
  EXPECT_FALSE(out.end_of_pass);
  EXPECT_TRUE(is_zeros(out.sends.at(0)));
}

TEST(VoiceActivityGate, LongestSpeechEndsAtChunk6001AndRestartsAfterThreeLoud) {
  Fixture f;
  for (int i = 0; i < 3; ++i) (void)f.gate.gate(loud(), f.now);
  // Starts at 2 because the third loud chunk above was already speech chunk 1; the loop ends with
  // chunk 6000, the last one sent as captured.
  for (int i = 2; i <= 6000; ++i) {
    auto out = f.gate.gate(loud(), f.now);
    ASSERT_EQ(out.sends.size(), 1u);
    ASSERT_FALSE(is_zeros(out.sends[0])) << i;
  }
  EXPECT_EQ(f.gate.vad().speech_chunks, 6000u);
  auto ended = f.gate.gate(loud(), f.now);
  EXPECT_TRUE(is_zeros(ended.sends.at(0)));
  EXPECT_FALSE(f.gate.vad().in_speech);
  // The chunk that ended speech does not count toward the next onset: three more loud chunks are
  // needed.
  EXPECT_TRUE(is_zeros(f.gate.gate(loud(1), f.now).sends.at(0)));
  EXPECT_TRUE(is_zeros(f.gate.gate(loud(2), f.now).sends.at(0)));
  auto again = f.gate.gate(loud(3), f.now);
  EXPECT_TRUE(again.speech_started);
  // Checked from the back, so the test leaves open whether older queued chunks go out ahead of
  // these three.
  ASSERT_GE(again.sends.size(), 3u);
  EXPECT_EQ(again.sends[again.sends.size() - 3], loud(1));
  EXPECT_EQ(again.sends.back(), loud(3));
}

TEST(VoiceActivityGate, MutedChunksAreZerosAndLeaveTheCountersAlone) {
  Fixture f;
  (void)f.gate.gate(loud(), f.now);
  (void)f.gate.gate(quiet(), f.now);
  const auto queued = f.gate.vad().pre_roll.size();
  const auto zeroed = f.gate.vad().zeroed_chunks;
  f.gate.on_model_output();
  for (int i = 0; i < 5; ++i) {
    auto out = f.gate.gate(loud(), f.now);
    ASSERT_EQ(out.sends.size(), 1u);
    EXPECT_TRUE(is_zeros(out.sends[0]));
    // Zeroing keeps the byte length, the odd trailing byte included.
    EXPECT_EQ(out.sends[0].size(), loud().size());
  }
  // The quiet chunk had put the count back to 0; five loud chunks through an open microphone would
  // have started speech.
  EXPECT_EQ(f.gate.vad().onset_count, 0u);
  EXPECT_EQ(f.gate.vad().pre_roll.size(), queued);
  EXPECT_EQ(f.gate.vad().zeroed_chunks, zeroed);
}

// The hold after a model turn, chunk by chunk: the microphone opens on the first chunk that finds the hold over
// (playback idle, or 6 s), even when nothing else happens in the loop.
TEST(VoiceActivityGate, HoldReleaseTable) {
  struct Case {
    std::string name;
    std::chrono::milliseconds since_turn_end;
    bool playback_idle;
    bool reset_flag;
    bool open;
  };
  const std::vector<Case> cases = {
      {"held while playback runs", 5999ms, false, false, false},
      {"opens after 6 s without playback news", 6000ms, false, false, true},
      {"opens at once when playback is idle", 0ms, true, false, true},
      {"reset flag opens at once", 0ms, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The order matters: model output mutes the microphone, then the turn end arms the hold. The
    // other way round, the output would disarm it.
    f.gate.on_model_output();
    f.gate.on_turn_end(f.now);
    EXPECT_TRUE(f.gate.hold().hold_armed);
    f.release->store(c.playback_idle);
    f.reset->store(c.reset_flag);
    f.now += c.since_turn_end;
    // Three loud chunks: with the mic open they start speech.
    std::string sent;
    // "ZZP" proves that the first chunk was already counted after opening. Had it only opened the
    // microphone, the third chunk would be the second of the onset and go out as zeros.
    for (int i = 0; i < 3; ++i) {
      auto out = f.gate.gate(loud(), f.now);
      sent += out.sends.size() > 1 ? 'P' : is_zeros(out.sends.at(0)) ? 'Z' : 'C';
    }
    EXPECT_EQ(sent, c.open ? "ZZP" : "ZZZ");
    EXPECT_EQ(f.gate.hold().mic_muted, !c.open);
    EXPECT_FALSE(f.reset->load());                      // consumed by the first chunk
    EXPECT_TRUE(f.release->load() == c.playback_idle);  // only read
  }
}

TEST(VoiceActivityGate, ResetFlagDuringModelSpeechOpensMicForTheChunkThatFoundIt) {
  Fixture f;
  f.gate.on_model_output();
  f.reset->store(true);
  (void)f.gate.gate(loud(), f.now);
  EXPECT_FALSE(f.gate.hold().mic_muted);
  // A count of 1 shows that this same chunk went through the open gate, although no turn end came
  // before it.
  EXPECT_EQ(f.gate.vad().onset_count, 1u);
}

TEST(VoiceActivityGate, ModelOutputDisarmsARunningHold) {
  Fixture f;
  f.gate.on_turn_end(f.now);
  f.gate.on_model_output();
  // Well past the 6 s limit, so only the disarming can explain that nothing is released.
  f.now += 10s;
  EXPECT_FALSE(f.gate.release_hold_if_due(f.now));
  EXPECT_TRUE(f.gate.hold().mic_muted);
}

TEST(VoiceActivityGate, EndOfPassReleaseCheck) {
  Fixture f;
  EXPECT_FALSE(f.gate.release_hold_if_due(f.now));  // nothing armed
  f.gate.on_turn_end(f.now);
  // 5999 ms is still held and one more millisecond releases, so the limit itself counts as over.
  f.now += 5999ms;
  EXPECT_FALSE(f.gate.release_hold_if_due(f.now));
  f.now += 1ms;
  EXPECT_TRUE(f.gate.release_hold_if_due(f.now));
  EXPECT_FALSE(f.gate.hold().mic_muted);
  EXPECT_FALSE(f.gate.hold().hold_started_at.has_value());
}

TEST(VoiceActivityGate, ZeroedChunkCountOnlyCountsIdleSilence) {
  Fixture f;
  // The counter grows with each idle chunk while the pre-roll stays at its 20; the muted chunk
  // afterwards must not move the counter.
  for (int i = 0; i < 1000; ++i) (void)f.gate.gate(quiet(), f.now);
  EXPECT_EQ(f.gate.vad().zeroed_chunks, 1000u);
  EXPECT_EQ(f.gate.vad().pre_roll.size(), 20u);
  f.gate.on_model_output();
  (void)f.gate.gate(quiet(), f.now);
  EXPECT_EQ(f.gate.vad().zeroed_chunks, 1000u);
}

}  // namespace
}  // namespace voxantra
