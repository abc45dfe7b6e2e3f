#pragma once
// The voice-activity gate between the microphone and the live model. The audio stream to the server never pauses:
// silence and muted audio go out as zeros of the same length, the newest quiet chunks wait in a pre-roll queue, and
// when speech starts the queue goes out first so the model also hears the sound just before the detected onset.
// While the model talks, and in a hold after its turn, the microphone is muted.
//
// The gate is pure bookkeeping: it tells the loop what to send and whether the end-of-pass steps follow; the loop
// does the writing.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_source.h"
#include "base/clock.h"
#include "base/shared_cell.h"
#include "provider/google/live/live_limits.h"

namespace voxantra {

struct VadState {
  bool in_speech = false;
  std::uint32_t onset_count = 0;
  std::uint32_t quiet_run = 0;
  std::uint32_t speech_chunks = 0;
  std::deque<PcmChunk> pre_roll;
  std::uint64_t zeroed_chunks = 0;
};

struct MicHold {
  bool mic_muted = false;
  bool hold_armed = false;
  std::optional<Clock::time_point> hold_started_at;
};

// What one chunk turned into.
struct GateOutcome {
  std::vector<PcmChunk> sends;  // written in order: zeros, the chunk, or the whole pre-roll
  bool end_of_pass = false;     // whether the loop runs its end-of-pass steps after the sends
  bool speech_started = false;  // the onset that empties the nudge's question wait
};

class VoiceActivityGate {
 public:
  // `gate_reset` is consumed (exchanged with false) per chunk; `hold_release` (playback idle) is only read.
  VoiceActivityGate(const LiveLoopLimits& limits, SharedFlag gate_reset, SharedFlag hold_release);

  // Gates one non-empty chunk.
  GateOutcome gate(PcmChunk chunk, Clock::time_point now);

  // Ends a running hold when playback is idle or the hold has lasted its time. Returns whether it opened the mic.
  bool release_hold_if_due(Clock::time_point now);

  // Model output: the microphone stays muted while the model talks.
  void on_model_output();
  // Barge-in or end of a turn: muted, and the hold starts now.
  void on_turn_end(Clock::time_point now);

  const VadState& vad() const { return vad_; }
  const MicHold& hold() const { return hold_; }

 private:
  void reset_to_idle();
  void open_mic();
  GateOutcome silent(PcmChunk chunk);

  const LiveLoopLimits& limits_;
  SharedFlag gate_reset_;
  SharedFlag hold_release_;
  VadState vad_;
  MicHold hold_;
};

}  // namespace voxantra
