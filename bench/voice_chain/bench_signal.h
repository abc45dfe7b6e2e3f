#pragma once
// Deterministic speech-like test material: a voiced tone with a gliding pitch, formant-like harmonics, syllable
// envelopes, breath noise between syllables and short pauses, scaled to the given peak.
#include <cstddef>
#include <vector>

namespace voxantra::bench {

std::vector<float> speech_like(float sample_rate, float seconds, float peak_level = 0.5f);

}  // namespace voxantra::bench
