// player_bench: what playing and hearing cost.
//  1. The chunk path: play_chunk on 40 ms chunks at 24 kHz with the shifter and the chain on, over ten minutes of
//     chunks, each chunk's time as a fraction of its duration (p50, p99). A fake output device drains the ring
//     between chunks, outside the timing.
//  2. The microphone: one 10 ms block of 48 kHz stereo to 16 kHz (the whole capture step, and the resampler alone),
//     with the Speex resampler at the chosen quality beside libsoxr and libsamplerate on the same conversion:
//     CPU per block, and a sine sweep's passband ripple and aliasing.
// Ends with RATIO lines (lower is better).
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_player.h"
#include "audio/mic/mic_capture.h"
#include "audio/mic/resampler.h"
#include "audio/player/fake_output.h"
#include "base/log.h"

using namespace voxantra;

namespace {

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size())))];
}

// Speech-like: a gliding harmonic voice with breath noise and pauses.
std::vector<std::uint8_t> speech_chunk(std::size_t index, std::size_t n, std::mt19937& rng) {
  std::normal_distribution<double> noise(0.0, 0.02);
  std::vector<std::uint8_t> out(n * 2);
  const bool pause = (index / 25) % 6 == 5;  // a 1 s pause every 6 s
  for (std::size_t k = 0; k < n; ++k) {
    double t = double(index * n + k) / 24000.0;
    double f0 = 140 + 30 * std::sin(2 * std::numbers::pi * 0.7 * t);
    double v = 0;
    for (int h = 1; h <= 8; ++h) v += std::sin(2 * std::numbers::pi * f0 * h * t) / (h * 3.0);
    v = pause ? 0.0 : v + noise(rng);
    auto s = static_cast<std::int16_t>(std::clamp(v, -1.0, 1.0) * 20000);
    std::memcpy(out.data() + 2 * k, &s, 2);
  }
  return out;
}

double chunk_path() {
  auto host = std::make_shared<testing::FakeOutputHost>();
  host->default_config = OutputConfig{24000, 2, SampleFormat::F32};
  auto player = AudioPlayer::create(host).value();
  player->set_stretch_enabled(true);
  player->set_stretch_semitones(-3.0f);
  player->set_stretch_formant(1.0f);
  player->effects().set_enabled(chain::Stage::Compressor, true);
  player->effects().set_enabled(chain::Stage::Exciter, true);
  constexpr std::size_t kChunk = 960;                   // 40 ms
  constexpr std::size_t kChunks = 10 * 60 * 1000 / 40;  // ten minutes
  std::mt19937 rng(7);
  std::vector<std::vector<std::uint8_t>> chunks;
  for (std::size_t c = 0; c < 250; ++c) chunks.push_back(speech_chunk(c, kChunk, rng));
  std::vector<double> wall, cpu;
  wall.reserve(kChunks);
  cpu.reserve(kChunks);
  for (std::size_t c = 0; c < kChunks; ++c) {
    const auto& bytes = chunks[c % chunks.size()];
    auto t0 = std::chrono::steady_clock::now();
    double c0 = thread_cpu_seconds();
    player->play_chunk(bytes, 24000, 1);
    double c1 = thread_cpu_seconds();
    auto t1 = std::chrono::steady_clock::now();
    wall.push_back(std::chrono::duration<double>(t1 - t0).count() / 0.040);
    cpu.push_back((c1 - c0) / 0.040);
    if (auto* sink = host->sink()) sink->pull(kChunk);  // the output thread's share, untimed
  }
  // The machine is shared: CPU time of the calling thread is the figure, wall time is shown beside it.
  const double p50 = percentile(cpu, 0.50), p99 = percentile(cpu, 0.99);
  std::printf(
      "chunk path (40 ms at 24 kHz, shifter and chain on, %zu chunks), fraction of the chunk's duration:\n"
      "  thread CPU  p50 %.5f  p99 %.5f  max %.5f\n  wall clock  p50 %.5f  p99 %.5f  max %.5f\n",
      kChunks, p50, p99, *std::max_element(cpu.begin(), cpu.end()), percentile(wall, 0.5), percentile(wall, 0.99),
      *std::max_element(wall.begin(), wall.end()));
  return p99;
}

// ------------------------------------------------------------------ resamplers on 48 kHz mono float

struct Converter {
  std::string name;
  std::function<void()> reset;
  // Converts one block, appending to out.
  std::function<void(const float* in, std::size_t n, std::vector<float>& out)> run;
};

Converter speex_float(int quality) {
  auto state = std::shared_ptr<SpeexResamplerState>(speex_resampler_init(1, 48000, 16000, quality, nullptr),
                                                    speex_resampler_destroy);
  return {"speexdsp q" + std::to_string(quality), [state] { speex_resampler_reset_mem(state.get()); },
          [state](const float* in, std::size_t n, std::vector<float>& out) {
            std::size_t at = out.size();
            out.resize(at + n / 3 + 16);
            spx_uint32_t ilen = static_cast<spx_uint32_t>(n), olen = static_cast<spx_uint32_t>(n / 3 + 16);
            speex_resampler_process_float(state.get(), 0, in, &ilen, out.data() + at, &olen);
            out.resize(at + olen);
          }};
}

Converter soxr_converter(unsigned long recipe, const char* name) {
  struct Holder {
    soxr_t s = nullptr;
    unsigned long recipe;
    ~Holder() { soxr_delete(s); }
    void make() {
      soxr_delete(s);
      soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
      s = soxr_create(48000, 16000, 1, nullptr, &io, &q, nullptr);
    }
  };
  auto h = std::make_shared<Holder>();
  h->recipe = recipe;
  h->make();
  return {name, [h] { h->make(); },
          [h](const float* in, std::size_t n, std::vector<float>& out) {
            std::size_t at = out.size();
            out.resize(at + n / 3 + 16);
            std::size_t idone = 0, odone = 0;
            soxr_process(h->s, in, n, &idone, out.data() + at, n / 3 + 16, &odone);
            out.resize(at + odone);
          }};
}

Converter samplerate_converter(int type, const char* name) {
  struct Holder {
    SRC_STATE* s = nullptr;
    int type;
    ~Holder() { src_delete(s); }
    void make() {
      src_delete(s);
      int err = 0;
      s = src_new(type, 1, &err);
    }
  };
  auto h = std::make_shared<Holder>();
  h->type = type;
  h->make();
  return {name, [h] { h->make(); },
          [h](const float* in, std::size_t n, std::vector<float>& out) {
            std::size_t at = out.size();
            out.resize(at + n / 3 + 16);
            SRC_DATA d{};
            d.data_in = in;
            d.data_out = out.data() + at;
            d.input_frames = static_cast<long>(n);
            d.output_frames = static_cast<long>(n / 3 + 16);
            d.src_ratio = 16000.0 / 48000.0;
            src_process(h->s, &d);
            out.resize(at + static_cast<std::size_t>(d.output_frames_gen));
          }};
}

// Amplitude of the component at `freq` in y (16 kHz), by projection over whole seconds.
double amplitude_at(const std::vector<float>& y, std::size_t from, double freq) {
  double a = 0, b = 0;
  const std::size_t n = 16000;
  for (std::size_t k = from; k < from + n; ++k) {
    double w = 2 * std::numbers::pi * freq * double(k) / 16000.0;
    a += y[k] * std::sin(w);
    b += y[k] * std::cos(w);
  }
  return 2 * std::sqrt(a * a + b * b) / double(n);
}

double rms_db(const std::vector<float>& y, std::size_t from, std::size_t n, double ref) {
  double s = 0;
  for (std::size_t k = from; k < from + n; ++k) s += double(y[k]) * y[k];
  return 20 * std::log10(std::max(1e-12, std::sqrt(2 * s / double(n)) / ref));
}

struct Sweep {
  double ripple_db = 0;    // largest deviation from 0 dB, 100 Hz .. 7000 Hz
  double at_7600_db = 0;   // gain near the band edge
  double alias_db = -300;  // worst alias, 8500 Hz .. 23500 Hz in
};

Sweep sweep(Converter& c) {
  Sweep s;
  auto convert = [&](double freq) {
    c.reset();
    std::vector<float> in(48000 * 2), out;
    for (std::size_t k = 0; k < in.size(); ++k) in[k] = float(0.5 * std::sin(2 * std::numbers::pi * freq * k / 48000));
    for (std::size_t at = 0; at < in.size(); at += 480) c.run(in.data() + at, 480, out);
    return out;
  };
  for (double f = 100; f <= 7000; f += 100) {
    auto y = convert(f);
    double g = 20 * std::log10(amplitude_at(y, 8000, f) / 0.5);
    s.ripple_db = std::max(s.ripple_db, std::abs(g));
  }
  {
    auto y = convert(7600);
    s.at_7600_db = 20 * std::log10(std::max(1e-12, amplitude_at(y, 8000, 7600) / 0.5));
  }
  for (double f = 8500; f <= 23500; f += 500) {
    auto y = convert(f);
    s.alias_db = std::max(s.alias_db, rms_db(y, 8000, 16000, 0.5));
  }
  return s;
}

// CPU seconds per 10 ms block over ten minutes of 48 kHz mono.
double cpu_per_block(Converter& c) {
  c.reset();
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<float> in(48000 * 10);
  for (auto& v : in) v = noise(rng);
  std::vector<float> out;
  out.reserve(in.size());
  const std::size_t blocks = 60 * 100 * 10;
  double t0 = thread_cpu_seconds();
  for (std::size_t b = 0; b < blocks; ++b) {
    if (out.size() > 100000) out.clear();
    c.run(in.data() + (b * 480) % in.size(), 480, out);
  }
  return (thread_cpu_seconds() - t0) / double(blocks);
}

}  // namespace

int main(int argc, char** argv) {
  const bool chunk_only = argc > 1 && std::string(argv[1]) == "--chunk-path";
  logging::set_level(spdlog::level::warn);
  const double p99 = chunk_path();
  if (chunk_only) return 0;

  // The whole microphone step on 48 kHz stereo float blocks (gain, 16 bits, mix-down, resampler, level, ring).
  {
    MicCapture capture(Resampler::create(48000, 16000), make_input_level(), make_stop_flag(), SampleFormat::F32, 2);
    std::vector<float> block(960);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    for (auto& v : block) v = noise(rng);
    const std::size_t blocks = 60000;
    double t0 = thread_cpu_seconds();
    for (std::size_t b = 0; b < blocks; ++b) {
      capture.on_block(block.data(), block.size() * 4);
    }
    std::printf("microphone step (10 ms of 48 kHz stereo -> 16 kHz): %.2f us per block\n",
                (thread_cpu_seconds() - t0) / double(blocks) * 1e6);
  }

  // Our resampler as the microphone uses it (16-bit in and out).
  double ours = 0;
  {
    auto r = Resampler::create(48000, 16000);
    std::vector<std::uint8_t> bytes(960);
    std::mt19937 rng(3);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::size_t blocks = 60000;
    double t0 = thread_cpu_seconds();
    for (std::size_t b = 0; b < blocks; ++b) (void)r->resample(bytes);
    ours = (thread_cpu_seconds() - t0) / double(blocks);
    std::printf("Resampler (speexdsp q%d, 16-bit in/out): %.2f us per 10 ms block\n", Resampler::kQuality, ours * 1e6);
  }

  std::vector<Converter> converters = {speex_float(Resampler::kQuality),
                                       speex_float(5),
                                       soxr_converter(SOXR_HQ, "libsoxr HQ"),
                                       soxr_converter(SOXR_VHQ, "libsoxr VHQ"),
                                       samplerate_converter(SRC_SINC_MEDIUM_QUALITY, "libsamplerate sinc medium"),
                                       samplerate_converter(SRC_SINC_BEST_QUALITY, "libsamplerate sinc best")};
  std::vector<double> cpu;
  std::printf("%-28s %12s %12s %12s %12s\n", "48k -> 16k mono float", "us/block", "ripple dB", "7.6 kHz dB",
              "alias dB");
  for (auto& c : converters) {
    double t = cpu_per_block(c);
    cpu.push_back(t);
    Sweep s = sweep(c);
    std::printf("%-28s %12.2f %12.4f %12.2f %12.1f\n", c.name.c_str(), t * 1e6, s.ripple_db, s.at_7600_db, s.alias_db);
  }

  std::printf("RATIO chunk_path_p99_per_chunk_duration %.5f\n", p99);
  std::printf("RATIO mic_resampler_cpu_vs_soxr_hq %.3f\n", ours / cpu[2]);
  std::printf("RATIO mic_resampler_cpu_vs_soxr_vhq %.3f\n", ours / cpu[3]);
  std::printf("RATIO mic_resampler_cpu_vs_samplerate_medium %.3f\n", ours / cpu[4]);
  std::printf("RATIO mic_resampler_cpu_vs_samplerate_best %.3f\n", ours / cpu[5]);
  return 0;
}
