#pragma once
// What the audio player's files share: the log target, the sample formats it plays into and its setting clamp.
#include <algorithm>

#include "audio/audio_player.h"
#include "audio/player/output_device.h"
#include "base/log.h"

namespace voxantra::player_support {

inline constexpr auto kLog = logging::target::kAudioPlayer;

// The formats the player's output streams accept.
inline bool filtered_format(SampleFormat f) {
  return f == SampleFormat::I16 || f == SampleFormat::U16 || f == SampleFormat::F32;
}

// The larger of the lower bound and the value, then the smaller of the upper bound and that (NaN stays NaN).
inline float clamp_setting(float v, AudioPlayer::Range range) { return std::min(range.hi, std::max(range.lo, v)); }

}  // namespace voxantra::player_support
