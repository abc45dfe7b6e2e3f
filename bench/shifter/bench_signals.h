#pragma once
// Input signals of the shifter benchmark.
#include <optional>
#include <string>
#include <vector>

namespace shifter_bench {

// A voice-like signal: a band-limited glottal sawtooth gliding in pitch, through three moving formant resonators,
// in syllables separated by pauses of digital silence. Peak 0.5.
std::vector<float> synthetic_voice(int rate, double seconds);

// A 16-bit mono WAV file, resampled to `rate` and repeated or cut to `seconds`. Nothing when it cannot be read.
std::optional<std::vector<float>> wav_voice(const std::string& path, int rate, double seconds);

}  // namespace shifter_bench
