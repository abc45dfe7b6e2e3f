#pragma once
// The end-to-end part of speech_latency_bench: a live-model server on the loopback (the fake server, over TLS) sends a
// 40 ms burst of speech and the end of the turn to a running lesson whose learner is silent (the real engine thread,
// live client, event bridge and player, the microphone delivering silence every 10 ms); the time from the server's
// send to the burst's onset at the sink's monitor. Beside it, to say where the time goes: when the page heard the
// burst's transcript, which rides in the same message (the live client's receive and decode), and the same burst
// handed straight to the player (its queue and sink).
#include <optional>
#include <vector>

#include "audio/audio_player.h"
#include "audio/pulse/testing/sink_recorder.h"

namespace voxantra::bench {

struct BurstTrial {
  std::optional<double> heard_ms;     // the server's send to the onset at the monitor
  std::optional<double> received_ms;  // the server's send to the page's transcript event of the same message
  std::optional<double> player_ms;    // the burst handed straight to the idle player, to its onset
};

// Runs `trials` trials; each first stops the player (the first turn of a lesson finds no stream open).
std::vector<BurstTrial> live_burst_trials(const testing::SinkRecorder& recorder, const AudioPlayerPtr& player,
                                          int trials);

}  // namespace voxantra::bench
