#pragma once
// The spectral pitch and formant shifter behind the C entry points: transposes spectral peaks (with a tonality
// limit above which partials keep their spacing), keeps or shifts the spectral envelope, and rebuilds phases from
// their neighbours in time and frequency. One instance serves one caller at a time.
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "complex_value.h"
#include "stft_engine.h"

namespace voxantra::stretch {

class SpectralStretcher {
 public:
  // Seeds the phase generator from the system's random device.
  SpectralStretcher();
  // Fixed seed, for reproducible runs.
  explicit SpectralStretcher(std::uint32_t seed);

  // Fixes the grid and allocates everything processing needs; afterwards nothing allocates.
  void configure(unsigned channels, unsigned block, unsigned interval);

  // Interleaved input of `input_frames` frames in, exactly `output_frames` frames out.
  void process(const float* input, int input_frames, float* output, int output_frames);
  // Writes the pending tail into `frames` frames and returns to silence; the block schedule continues.
  void flush(float* output, int frames);
  void reset();
  std::int64_t latency() const { return engine_.block() / 2; }

  void set_transpose_semitones(float semitones, float tonality);
  void set_formant_semitones(float semitones, bool compensate);

  const StftEngine& engine() const { return engine_; }
  float pitch_factor() const { return pitch_factor_; }
  float tonality_limit() const { return tonality_limit_; }
  float formant_factor() const { return formant_factor_; }
  float formant_factor_inverse() const { return formant_factor_inverse_; }
  bool formant_compensate() const { return formant_compensate_; }

  // Per output bin: the input bin it reads (fractional) and the frequency multiplier, as of the last block.
  struct MapEntry {
    float input_bin;
    float multiplier;
  };
  // A spectral peak of the last block: its input bin and where the map sends it.
  struct Peak {
    float input_bin;
    float output_bin;
  };
  std::span<const MapEntry> frequency_map() const { return frequency_map_; }
  std::span<const Peak> peaks() const { return peaks_; }

 private:
  void start_block(int frame, int input_frames, int output_frames, const float* input, int& copied);
  void write_input_frames(const float* input, int first, int count);
  void clear_bin_states();

  // Spectral steps of one block, in order.
  void process_spectra();
  void advance_phases();
  void compute_energies();
  void build_frequency_map();
  void find_peaks();
  void shape_formants();
  void estimate_fundamental();
  void predict_magnitudes();
  void cohere_phases();
  float draw_offset(float time_factor);

  std::size_t at(unsigned channel, unsigned bin) const { return static_cast<std::size_t>(channel) * bins_ + bin; }

  // Settings.
  unsigned channels_ = 0;
  float pitch_factor_ = 1.0f;
  float tonality_limit_ = 0.5f;
  float formant_factor_ = 1.0f;
  float formant_factor_inverse_ = 1.0f;
  bool formant_compensate_ = false;
  std::mt19937 random_;
  StftEngine engine_;
  unsigned bins_ = 0;

  // Per channel and bin (channel-major): this block's input, the previous input, the output, the energy.
  std::vector<Cplx> input_;
  std::vector<Cplx> previous_input_;
  std::vector<Cplx> output_;
  std::vector<float> energy_;
  // Per channel and output bin: target energy and the input mapped onto the bin.
  std::vector<float> target_energy_;
  std::vector<Cplx> mapped_input_;

  std::vector<MapEntry> frequency_map_;
  std::vector<Peak> peaks_;
  std::vector<float> energy_sum_;
  std::vector<float> energy_smoothed_;
  std::vector<float> formant_envelope_;
  float formant_base_ = 0.0f;
  float formant_weighted_ = 0.0f;
  float formant_level_ = 0.0f;
  std::vector<float> input_copy_;
  std::vector<Cplx> phase_step_;  // e^(i 2 pi (k + 1/2) I / N)
  float energy_alpha_ = 0.0f;
  int neighbour_span_ = 1;  // round(N / I)

  // Block schedule and flags.
  std::uint64_t samples_since_block_ = ~std::uint64_t{0};
  std::int64_t previous_block_input_ = -1;
  bool new_spectrum_ = false;
  bool jump_ = false;
  bool map_frequencies_ = false;
  bool shape_formants_ = false;
  float time_factor_ = 0.0f;
  std::uint64_t silent_samples_ = 0;
  bool active_ = false;
};

}  // namespace voxantra::stretch
