#pragma once
// The state of one connection's session loop. Created afresh for every connection: nothing carries over to a
// resumed connection except the resumption handle the loop returns.
#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "provider/google/live/live_limits.h"
#include "provider/google/live/tutor_nudge.h"
#include "provider/google/live/voice_activity_gate.h"
#include "text/transcript_accumulator.h"

namespace voxantra {

struct LiveLoopState {
  LiveLoopState(const LiveLoopLimits& limits, SharedFlag gate_reset, SharedFlag hold_release, Clock::time_point start,
                std::uint32_t source_rate)
      : input_rate(source_rate > limits.lowest_input_rate ? source_rate : limits.lowest_input_rate),
        gate(limits, std::move(gate_reset), std::move(hold_release)),
        timing(start),
        last_server_message_at(start) {}

  std::uint32_t input_rate;  // declared for every audio message; a lower source rate is declared as the lowest
  std::uint64_t chunk_count = 0;
  bool first_chunk_logged = false;
  std::optional<std::string> resumption_handle;  // newest resumable handle of this connection
  VoiceActivityGate gate;
  TurnTiming timing;
  Clock::time_point last_server_message_at;
  std::uint64_t audio_rx = 0;
  std::uint64_t rx_bytes = 0;
  std::string last_evt = "none";
  std::string turn_raw_text;  // raw model text and output transcript of the current turn
  TranscriptAccumulator output_transcript;
  TranscriptAccumulator model_text;
};

}  // namespace voxantra
