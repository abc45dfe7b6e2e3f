/*
 * Turns interleaved input into a requested number of output frames through overlapping short-time
 * spectra, and keeps the schedule that ties output time to input time. The `process` loop emits
 * one frame at a time and calls `start_block` whenever an interval has passed; that feeds the
 * engine the input up to the matching position, analyses it, runs the spectral steps and
 * synthesises the result. Long quiet skips all this and copies input to output. `configure` has to
 * come first because it sizes the buffers, while the pitch and formant settings can change later
 * and take effect at the next block.
 */
#include "spectral_stretcher.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "denormal_guard.h"

namespace voxantra::stretch {
namespace {

// Compared with the sum of squares over a whole call, not a mean, so the level it stands for falls
// as calls grow: 480 samples of 1e-10 sum to 4.8e-18 and count as silent, 480 of 1e-8 sum to
// 4.8e-14 and do not.
constexpr float kSilenceEnergy = 1e-15f;

std::uint32_t device_seed() {
  std::random_device device;
  return device();
}

}  // namespace

SpectralStretcher::SpectralStretcher() : SpectralStretcher(device_seed()) {}

SpectralStretcher::SpectralStretcher(std::uint32_t seed) : random_(seed) {}

void SpectralStretcher::configure(unsigned channels, unsigned block, unsigned interval) {
  channels_ = channels;
  engine_.configure(channels, block, interval);
  bins_ = engine_.bins();
  const std::size_t records = static_cast<std::size_t>(channels) * bins_;
  input_.assign(records, Cplx{});
  previous_input_.assign(records, Cplx{});
  output_.assign(records, Cplx{});
  energy_.assign(records, 0.0f);
  target_energy_.assign(records, 0.0f);
  mapped_input_.assign(records, Cplx{});
  frequency_map_.assign(bins_, MapEntry{0.0f, 1.0f});
  peaks_.clear();
  peaks_.reserve(bins_ / 2 + 1);
  energy_sum_.assign(bins_, 0.0f);
  energy_smoothed_.assign(bins_, 0.0f);
  formant_envelope_.assign(bins_ + 2, 0.0f);
  input_copy_.assign(static_cast<std::size_t>(block) + interval, 0.0f);

  const double n = engine_.fft_size();
  phase_step_.resize(bins_);
  for (unsigned k = 0; k < bins_; ++k) {
    // The angle is computed in double because it grows large before the cosine: with N = 3072 and
    // an interval of 720, bin 1535 turns by about 2261 radians, where neighbouring floats are
    // already 0.00024 apart.
    const double theta = 2.0 * std::numbers::pi * (k + 0.5) * interval / n;
    phase_step_[k] = {static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta))};
  }
  energy_alpha_ = static_cast<float>(1.0 / (1.0 + 0.5 * n / interval));
  neighbour_span_ = static_cast<int>(std::lround(n / interval));
  reset();
}

void SpectralStretcher::set_transpose_semitones(float semitones, float tonality) {
  pitch_factor_ = static_cast<float>(std::pow(2.0, static_cast<double>(semitones) / 12.0));
  // Dividing by the root of the factor centres the tonality between the limit on the input side
  // and its image on the output side. For -2 semitones and 0.3 the input limit is 0.3178 and its
  // image 0.3178 x 0.8909 = 0.2831. The unit is the sample rate, so the fallback of 1 lies above
  // every partial.
  tonality_limit_ =
      tonality > 0.0f ? static_cast<float>(tonality / std::sqrt(static_cast<double>(pitch_factor_))) : 1.0f;
}

void SpectralStretcher::set_formant_semitones(float semitones, bool compensate) {
  formant_factor_ = static_cast<float>(std::pow(2.0, static_cast<double>(semitones) / 12.0));
  formant_factor_inverse_ = 1.0f / formant_factor_;
  formant_compensate_ = compensate;
}

void SpectralStretcher::clear_bin_states() {
  std::fill(input_.begin(), input_.end(), Cplx{});
  std::fill(previous_input_.begin(), previous_input_.end(), Cplx{});
  std::fill(output_.begin(), output_.end(), Cplx{});
  std::fill(energy_.begin(), energy_.end(), 0.0f);
}

// Leaves the settings and the random generator alone, so a later run continues the random sequence
// instead of repeating it.
void SpectralStretcher::reset() {
  // The largest count makes the very next output frame start a block. With the previous position
  // at -1, that block at position 0 sees an advance of 1, which is positive and therefore analyses
  // fresh input.
  samples_since_block_ = ~std::uint64_t{0};
  previous_block_input_ = -1;
  new_spectrum_ = jump_ = map_frequencies_ = shape_formants_ = false;
  silent_samples_ = 0;
  time_factor_ = 0.0f;
  formant_weighted_ = 0.0f;
  formant_level_ = 0.0f;
  clear_bin_states();
  engine_.reset(0.1f);
}

// `count` must not exceed block + interval, the size of `input_copy_`; the callers clamp to that
// span. The channels all write from the same ring position, which moves once after the last of
// them.
void SpectralStretcher::write_input_frames(const float* input, int first, int count) {
  if (count <= 0) return;
  const unsigned frames = static_cast<unsigned>(count);
  for (unsigned c = 0; c < channels_; ++c) {
    const float* src = input + static_cast<std::size_t>(first) * channels_ + c;
    for (unsigned i = 0; i < frames; ++i) input_copy_[i] = src[static_cast<std::size_t>(i) * channels_];
    engine_.write_input(c, input_copy_.data(), frames);
  }
  engine_.advance_input(frames);
}

// `output` must not overlap `input`: a block reads input frames from before the current output
// frame, after those output frames have been written.
void SpectralStretcher::process(const float* input, int input_frames, float* output, int output_frames) {
  if (channels_ == 0) return;
  dsp::DenormalGuard denormals;
  const int a = std::max(0, input_frames);
  const int n = std::max(0, output_frames);
  const int span = static_cast<int>(engine_.block() + engine_.interval());
  const std::uint64_t block = engine_.block();

  float energy = 0.0f;
  for (std::size_t i = 0; i < static_cast<std::size_t>(a) * channels_; ++i) energy += input[i] * input[i];
  if (energy < kSilenceEnergy) {
    // Tests the quiet counted before this call, so the bypass waits until two full blocks of
    // silence have gone through the normal path and the delayed sound has drained.
    if (silent_samples_ >= 2 * block) {
      if (active_) {
        active_ = false;
        samples_since_block_ = ~std::uint64_t{0};
        new_spectrum_ = jump_ = map_frequencies_ = shape_formants_ = false;
        time_factor_ = 0.0f;
        clear_bin_states();
      }
      for (int i = 0; i < n; ++i) {
        for (unsigned c = 0; c < channels_; ++c) {
          // With more output than input frames the input repeats from its start; with no input the
          // output is zero.
          output[static_cast<std::size_t>(i) * channels_ + c] =
              a > 0 ? input[static_cast<std::size_t>(i % a) * channels_ + c] : 0.0f;
        }
      }
      // The ring is still fed during the bypass, so the first block after the quiet analyses the
      // true recent past. Older frames can be dropped because analysis reaches back no further
      // than block + interval.
      const int tail = std::min(a, span);
      write_input_frames(input, a - tail, tail);
      return;
    }
    silent_samples_ += static_cast<std::uint64_t>(a);
  } else {
    active_ = true;
    silent_samples_ = 0;
  }

  int copied = 0;
  for (int i = 0; i < n; ++i) {
    if (samples_since_block_ >= engine_.interval()) start_block(i, a, n, input, copied);
    for (unsigned c = 0; c < channels_; ++c) {
      output[static_cast<std::size_t>(i) * channels_ + c] = engine_.read_output(c, 0);
    }
    engine_.consume_one();
    ++samples_since_block_;
  }
  const int rest = std::min(a - copied, span);
  write_input_frames(input, a - rest, rest);
  // Moves the last block's position into the next call's frame of reference. With 480-frame calls
  // and an interval of 720, a block at 0 becomes -480, and the next one at frame 240 again sees an
  // advance of 720.
  previous_block_input_ -= a;
}

void SpectralStretcher::start_block(int frame, int input_frames, int output_frames, const float* input, int& copied) {
  samples_since_block_ = 0;
  const float position =
      static_cast<float>(frame) * static_cast<float>(input_frames) / static_cast<float>(output_frames);
  const int p = static_cast<int>(std::round(position));
  const std::int64_t advance = p - previous_block_input_;
  previous_block_input_ = p;

  const int span = static_cast<int>(engine_.block() + engine_.interval());
  const int count = std::min(p - copied, span);
  write_input_frames(input, p - count, count);
  copied = p;

  const auto interval = static_cast<std::int64_t>(engine_.interval());
  new_spectrum_ = advance > 0;
  // Positions are rounded, so an advance one frame off the interval still counts as regular.
  if (new_spectrum_) jump_ = std::llabs(advance - interval) > 1;
  map_frequencies_ = !(pitch_factor_ == 1.0f);
  shape_formants_ = !(formant_factor_ == 1.0f) || (formant_compensate_ && map_frequencies_);
  // An interval of 720 with an advance of 180 gives a factor of 4; the lower bound of 1 avoids
  // dividing by zero when no input has arrived.
  time_factor_ = static_cast<float>(interval) / static_cast<float>(std::max<std::int64_t>(1, advance));

  // After an irregular advance the last block's spectrum is not one interval old, so the previous
  // spectrum is analysed again from the ring, delayed by exactly one interval.
  if (new_spectrum_ && jump_) {
    for (unsigned c = 0; c < channels_; ++c) {
      engine_.analyse(c, engine_.interval());
      std::copy_n(engine_.spectrum(c), bins_, previous_input_.begin() + static_cast<std::ptrdiff_t>(at(c, 0)));
    }
  }
  if (new_spectrum_) {
    for (unsigned c = 0; c < channels_; ++c) {
      engine_.analyse(c, 0);
      std::copy_n(engine_.spectrum(c), bins_, input_.begin() + static_cast<std::ptrdiff_t>(at(c, 0)));
    }
  }
  process_spectra();
  for (unsigned c = 0; c < channels_; ++c) {
    std::copy_n(output_.begin() + static_cast<std::ptrdiff_t>(at(c, 0)), bins_, engine_.spectrum(c));
  }
  for (unsigned c = 0; c < channels_; ++c) engine_.synthesise(c);
}

void SpectralStretcher::flush(float* output, int frames) {
  if (channels_ == 0) return;
  dsp::DenormalGuard denormals;
  const int count = std::max(0, frames);
  const int block = static_cast<int>(engine_.block());
  engine_.tail_walk();
  const int head = std::min(block, count);
  // With a block of 2880 and 1440 frames asked, the head takes 1440 and the other 1440 fold back.
  // The last frame becomes sample 1439 minus sample 1440, two neighbours that nearly cancel.
  const int folded = std::min(block - head, count);
  for (unsigned c = 0; c < channels_; ++c) {
    for (int k = 0; k < head; ++k) {
      output[static_cast<std::size_t>(k) * channels_ + c] = engine_.read_output(c, static_cast<unsigned>(k));
    }
    // The rest of the tail folds back, odd-symmetric, so the flushed signal reaches zero at its last frame.
    for (int k = 0; k < folded; ++k) {
      output[static_cast<std::size_t>(count - 1 - k) * channels_ + c] -=
          engine_.read_output(c, static_cast<unsigned>(head + k));
    }
  }
  engine_.reset(0.1f);
  std::fill(previous_input_.begin(), previous_input_.end(), Cplx{});
  std::fill(output_.begin(), output_.end(), Cplx{});
}

}  // namespace voxantra::stretch
