/*
 * Makes mono float voice signals of a requested rate and length, either synthesised or taken from
 * a WAV file. The synthetic path runs a band-limited sawtooth through three resonators in series
 * and shapes it into syllables and pauses. The file path walks the RIFF chunks, resamples the
 * audio and loops or cuts it to length. Both finish by scaling to a peak of 0.5, and the file path
 * returns nullopt for input it cannot use.
 */
#include "bench_signals.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace shifter_bench {
namespace {

constexpr double kPi = std::numbers::pi;

// Two-pole resonator with unit gain at its centre.
struct Resonator {
  // The last two outputs are the filter's memory, so each formant needs its own instance, called
  // once per sample in order.
  double y1 = 0.0, y2 = 0.0;
  double run(double x, double freq, double bandwidth, double rate) {
    // The pole radius stays below 1 for a positive bandwidth, which keeps the filter stable; a
    // wider band decays faster.
    const double r = std::exp(-kPi * bandwidth / rate);
    const double a1 = -2.0 * r * std::cos(2.0 * kPi * freq / rate);
    const double a2 = r * r;
    const double gain = (1.0 - r) * std::sqrt(1.0 - 2.0 * r * std::cos(4.0 * kPi * freq / rate) + r * r);
    const double y = gain * x - a1 * y1 - a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Smooths the sawtooth's jump over one sample either side of the wrap. With dt 0.01, phase 0 gives
// -1, so the source there is -1 + 1 = 0 instead of -1.
double poly_blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// Silent input is left as it is, which avoids dividing by zero.
void normalise(std::vector<float>& x, float peak) {
  float top = 0.0f;
  for (float v : x) top = std::max(top, std::abs(v));
  if (top > 0.0f) {
    for (float& v : x) v *= peak / top;
  }
}

}  // namespace

std::vector<float> synthetic_voice(int rate, double seconds) {
  const auto count = static_cast<std::size_t>(rate * seconds);
  std::vector<float> out(count, 0.0f);
  Resonator f1, f2, f3;
  double phase = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Pauses of 0.6 s every 3.5 s; syllables of 0.28 s within.
    const double in_phrase = std::fmod(t, 3.5);
    // The output is already zero here; skipping also freezes the phase and filter states until the
    // next phrase.
    if (in_phrase > 2.9) continue;
    const double syllable = std::fmod(in_phrase, 0.36);
    // Each 0.36 s slot holds a 0.28 s half-sine and 0.08 s of silence, during which oscillator and
    // filters keep running.
    const double envelope = syllable < 0.28 ? std::sin(kPi * syllable / 0.28) : 0.0;
    const double f0 = 150.0 + 60.0 * std::sin(2.0 * kPi * 0.23 * t) + 25.0 * std::sin(2.0 * kPi * 1.7 * t);
    const double dt = f0 / rate;
    phase += dt;
    if (phase >= 1.0) phase -= 1.0;
    const double source = (2.0 * phase - 1.0) - poly_blep(phase, dt);
    double y = f1.run(source, 500.0 + 250.0 * std::sin(2.0 * kPi * 0.7 * t), 80.0, rate);
    y = f2.run(y, 1500.0 + 600.0 * std::sin(2.0 * kPi * 0.37 * t + 1.0), 120.0, rate);
    y = f3.run(y, 2600.0 + 300.0 * std::sin(2.0 * kPi * 0.29 * t + 2.0), 160.0, rate);
    out[i] = static_cast<float>(envelope * (y + 0.3 * source));
  }
  normalise(out, 0.5f);
  return out;
}

std::optional<std::vector<float>> wav_voice(const std::string& path, int rate, double seconds) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  int source_rate = 0, channels = 0, bits = 0;
  std::vector<float> samples;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at + 4);
    const std::size_t body = at + 8;
    // A chunk that claims more bytes than the file holds is read only up to the file's end.
    const std::size_t end = std::min<std::size_t>(bytes.size(), body + size);
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
      channels = u16(body + 2);
      source_rate = static_cast<int>(u32(body + 4));
      bits = u16(body + 14);
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && bits == 16 && channels == 1) {
      for (std::size_t p = body; p + 2 <= end; p += 2) samples.push_back(static_cast<std::int16_t>(u16(p)) / 32768.0f);
    }
    // RIFF pads odd-sized chunks to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
    at = body + size + (size & 1u);
  }
  if (samples.empty() || source_rate <= 0) return std::nullopt;

  const double ratio = static_cast<double>(rate) / source_rate;
  std::vector<float> resampled(static_cast<std::size_t>(samples.size() * ratio) + 16);
  SRC_DATA data{};
  data.data_in = samples.data();
  data.input_frames = static_cast<long>(samples.size());
  data.data_out = resampled.data();
  data.output_frames = static_cast<long>(resampled.size());
  data.src_ratio = ratio;
  if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return std::nullopt;
  resampled.resize(static_cast<std::size_t>(data.output_frames_gen));

  const auto count = static_cast<std::size_t>(rate * seconds);
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = resampled[i % resampled.size()];
  normalise(out, 0.5f);
  return out;
}

}  // namespace shifter_bench
