/*
 * Turns each microphone chunk into what is sent to the server, through two layers of state. The
 * hold decides first: while muted, a chunk goes out as zeros and skips speech detection. Otherwise
 * loudness drives detection, where enough loud chunks in a row open speech and a quiet run or a
 * length cap closes it.
 */
#include "provider/google/live/voice_activity_gate.h"

#include <algorithm>
#include <cmath>

#include "audio/pcm_rms.h"
#include "base/log.h"

namespace voxantra {

namespace {
// What goes out in place of a chunk the server must not hear: zeros of the same length, in the chunk's own buffer.
PcmChunk zeroed(PcmChunk chunk) {
  std::fill(chunk.begin(), chunk.end(), std::uint8_t{0});
  return chunk;
}
}  // namespace

// The limits are kept by reference, so they must outlive the gate.
VoiceActivityGate::VoiceActivityGate(const LiveLoopLimits& limits, SharedFlag gate_reset, SharedFlag hold_release)
    : limits_(limits), gate_reset_(std::move(gate_reset)), hold_release_(std::move(hold_release)) {}

// The pre-roll queue and the running count of zeroed chunks are left as they are.
void VoiceActivityGate::reset_to_idle() {
  vad_.in_speech = false;
  vad_.onset_count = 0;
  vad_.quiet_run = 0;
  vad_.speech_chunks = 0;
}

void VoiceActivityGate::open_mic() {
  hold_.mic_muted = false;
  hold_.hold_armed = false;
  hold_.hold_started_at.reset();
  reset_to_idle();
}

// Disarming the hold keeps release_hold_if_due from opening the microphone until on_turn_end arms
// it again.
void VoiceActivityGate::on_model_output() {
  reset_to_idle();
  hold_.mic_muted = true;
  hold_.hold_armed = false;
  hold_.hold_started_at.reset();
}

void VoiceActivityGate::on_turn_end(Clock::time_point now) {
  reset_to_idle();
  hold_.mic_muted = true;
  hold_.hold_armed = true;
  hold_.hold_started_at = now;
}

bool VoiceActivityGate::release_hold_if_due(Clock::time_point now) {
  if (!hold_.hold_armed) return false;
  // Without a release flag only the elapsed time can end the hold.
  const bool playback_idle = hold_release_ && hold_release_->load();
  const bool hold_over = hold_.hold_started_at && now - *hold_.hold_started_at >= limits_.mic_hold;
  if (!playback_idle && !hold_over) return false;
  open_mic();
  return true;
}

// Zeros go out while the real chunk is queued, so its sound can still be sent if speech follows.
GateOutcome VoiceActivityGate::silent(PcmChunk chunk) {
  GateOutcome out;
  out.sends.emplace_back(chunk.size(), std::uint8_t{0});
  vad_.pre_roll.push_back(std::move(chunk));
  while (vad_.pre_roll.size() > limits_.pre_roll_chunks) vad_.pre_roll.pop_front();
  ++vad_.zeroed_chunks;
  if (vad_.zeroed_chunks % limits_.zeroed_log_every == 0) {
    VOX_LOG_DEBUG(logging::target::kGoogleClient, "[VAD] {} silence chunks zeroed (no real audio sent to server)",
                  vad_.zeroed_chunks);
  }
  out.end_of_pass = true;
  return out;
}

GateOutcome VoiceActivityGate::gate(PcmChunk chunk, Clock::time_point now) {
  // The exchange uses up the request, so one request opens the microphone once, even in the middle
  // of a model turn.
  if (gate_reset_ && gate_reset_->exchange(false)) open_mic();
  // Checked per chunk, not only at end-of-pass steps: muted chunks skip those, so a steady microphone would
  // otherwise keep the hold closed until some other source happened to win a pass.
  release_hold_if_due(now);

  if (hold_.mic_muted) {
    GateOutcome out;
    out.sends.push_back(zeroed(std::move(chunk)));
    return out;
  }

  const double rms = pcm16_rms_double(chunk);
  if (vad_.in_speech) {
    // One chunk that is not quiet restarts the count: quiet, quiet, loud leaves 0, not 2.
    vad_.quiet_run = rms < limits_.quiet_rms ? vad_.quiet_run + 1 : 0;
    ++vad_.speech_chunks;
    GateOutcome out;
    // The length cap ends speech even when the chunk is loud; a new onset must then be counted
    // from zero.
    if (vad_.quiet_run >= limits_.quiet_chunks_to_end || vad_.speech_chunks >= limits_.longest_speech_chunks) {
      vad_.in_speech = false;
      vad_.onset_count = 0;
      vad_.quiet_run = 0;
      out.sends.push_back(zeroed(std::move(chunk)));
      return out;
    }
    out.sends.push_back(std::move(chunk));
    out.end_of_pass = true;
    return out;
  }

  if (rms < limits_.loud_rms) {
    vad_.onset_count = 0;
    return silent(std::move(chunk));
  }
  // With onset_chunks at 2, the first loud chunk goes out as zeros and is queued; the second opens
  // speech and both are sent as real audio.
  ++vad_.onset_count;
  if (vad_.onset_count < limits_.onset_chunks) return silent(std::move(chunk));

  // The queue is not trimmed here, so a full one sends pre_roll_chunks + 1 chunks, oldest first.
  vad_.pre_roll.push_back(std::move(chunk));
  vad_.in_speech = true;
  vad_.onset_count = 0;
  vad_.quiet_run = 0;
  // The onset chunk itself counts towards the length cap.
  vad_.speech_chunks = 1;
  GateOutcome out;
  out.speech_started = true;
  out.end_of_pass = true;
  out.sends.assign(std::make_move_iterator(vad_.pre_roll.begin()), std::make_move_iterator(vad_.pre_roll.end()));
  vad_.pre_roll.clear();
  return out;
}

}  // namespace voxantra
