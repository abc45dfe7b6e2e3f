// The spectral steps of one block: phase advance, energies and the peak map, formant envelope, magnitudes with
// their time prediction, and phase coherence across neighbouring bins.
#include <algorithm>
#include <cmath>

#include "spectral_stretcher.h"

namespace voxantra::stretch {
namespace {

// A power at or below kTiny counts as carrying no usable phase; kFloor just keeps divisors above
// zero.
constexpr float kTiny = 1e-15f;
constexpr float kFloor = 1e-30f;

// Linear interpolation at fractional bin q; positions outside the bins read as zero.
template <class T>
T sample_at(const T* values, int bins, float q) {
  // Written as a negated range test so that a non-number also returns zero before the cast to int.
  // Just outside the bins the value fades instead of jumping: q = -0.25 gives 0.75 of bin 0.
  if (!(q > -1.0f && q < static_cast<float>(bins))) return T{};
  const float base = std::floor(q);
  const int j = static_cast<int>(base);
  const float t = q - base;
  T result{};
  if (j >= 0) result = values[j] * (1.0f - t);
  if (j + 1 < bins) result = result + values[j + 1] * t;
  return result;
}

// ceil / trunc of a bin position, limited to 0..bins (a non-number gives an empty range).
int ceil_bin(float x, int bins) {
  if (std::isnan(x)) return bins;
  // The clamp comes before the cast, since converting a float beyond the range of int is
  // undefined.
  return static_cast<int>(std::clamp(std::ceil(x), 0.0f, static_cast<float>(bins)));
}
int trunc_bin(float x, int bins) {
  if (std::isnan(x)) return bins;
  return static_cast<int>(std::clamp(std::trunc(x), 0.0f, static_cast<float>(bins)));
}

// Two backward-then-forward passes of a one-pole smoother over the values, carrying the running value from 0.
void smooth_twice(float* values, int count, float alpha) {
  // Running both ways offsets the lag that a single direction would give the peaks. An alpha of 1
  // leaves the values unchanged.
  float state = 0.0f;
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = count - 1; k >= 0; --k) {
      state += (values[k] - state) * alpha;
      values[k] = state;
    }
    for (int k = 0; k < count; ++k) {
      state += (values[k] - state) * alpha;
      values[k] = state;
    }
  }
}

}  // namespace

// The order matters: shape_formants rescales the energies that predict_magnitudes then samples,
// and cohere_phases needs the targets and mapped input stored there. The input is saved last
// because the prediction still compares it with the previous one.
void SpectralStretcher::process_spectra() {
  if (new_spectrum_) advance_phases();
  compute_energies();
  if (shape_formants_) shape_formants();
  predict_magnitudes();
  cohere_phases();
  if (new_spectrum_) std::copy(input_.begin(), input_.end(), previous_input_.begin());
}

// Both spectra get the same factor per bin. predict_magnitudes multiplies the output by the
// conjugate of the previous input, so the two factors meet at one bin under an identity map, while
// a moved bin combines those of its output and source positions.
void SpectralStretcher::advance_phases() {
  for (unsigned c = 0; c < channels_; ++c) {
    Cplx* previous = &previous_input_[at(c, 0)];
    Cplx* output = &output_[at(c, 0)];
    for (unsigned k = 0; k < bins_; ++k) {
      previous[k] = previous[k] * phase_step_[k];
      output[k] = output[k] * phase_step_[k];
    }
  }
}

void SpectralStretcher::compute_energies() {
  for (std::size_t i = 0; i < energy_.size(); ++i) energy_[i] = norm(input_[i]);
  if (!map_frequencies_) {
    for (unsigned k = 0; k < bins_; ++k) frequency_map_[k] = {static_cast<float>(k), 1.0f};
    return;
  }
  // Channels are summed so that they share one map and their bins move together.
  std::fill(energy_sum_.begin(), energy_sum_.end(), 0.0f);
  for (unsigned c = 0; c < channels_; ++c) {
    const float* energy = &energy_[at(c, 0)];
    for (unsigned k = 0; k < bins_; ++k) energy_sum_[k] += energy[k];
  }
  std::copy(energy_sum_.begin(), energy_sum_.end(), energy_smoothed_.begin());
  smooth_twice(energy_smoothed_.data(), static_cast<int>(bins_), energy_alpha_);
  find_peaks();
  build_frequency_map();
}

// A peak is a run of bins whose energy exceeds the smoothed curve, placed at its energy-weighted
// centre: energies 1 and 3 at bins 10 and 11 give 10.75.
void SpectralStretcher::find_peaks() {
  peaks_.clear();
  const float n = static_cast<float>(engine_.fft_size());
  for (unsigned k = 0; k < bins_; ++k) {
    if (!(energy_sum_[k] > energy_smoothed_[k])) continue;
    float weighted = 0.0f;
    float total = 0.0f;
    for (; k < bins_ && energy_sum_[k] > energy_smoothed_[k]; ++k) {
      weighted += static_cast<float>(k) * energy_sum_[k];
      total += energy_sum_[k];
    }
    // k now sits on the bin that ended the run; the loop's increment steps past it.
    const float input_bin = weighted / (total + kFloor);
    // Bin centres sit half a bin up, so 0.5 is added before dividing by n and taken off again
    // afterwards. Up to the limit the frequency is multiplied, above it shifted by a fixed amount,
    // and both rules agree at the limit. With factor 2 and limit 0.1, 0.05 goes to 0.1 and 0.2
    // goes to 0.3.
    const float f = (input_bin + 0.5f) / n;
    const float g = f <= tonality_limit_ ? f * pitch_factor_ : f + (pitch_factor_ - 1.0f) * tonality_limit_;
    peaks_.push_back({input_bin, g * n - 0.5f});
  }
}

// Works from the output side: each entry tells which input position an output bin reads, and how
// fast that position moves per output bin.
void SpectralStretcher::build_frequency_map() {
  const int bins = static_cast<int>(bins_);
  if (peaks_.empty()) {
    for (int k = 0; k < bins; ++k) frequency_map_[k] = {static_cast<float>(k), 1.0f};
    return;
  }
  const Peak first = peaks_.front();
  for (int k = 0, end = ceil_bin(first.output_bin, bins); k < end; ++k) {
    frequency_map_[k] = {static_cast<float>(k) + (first.input_bin - first.output_bin), 1.0f};
  }
  for (std::size_t i = 1; i < peaks_.size(); ++i) {
    const Peak lo = peaks_[i - 1];
    const Peak hi = peaks_[i];
    const float span = hi.output_bin - lo.output_bin;
    const float drift = (hi.input_bin - lo.input_bin) - span;
    for (int k = ceil_bin(lo.output_bin, bins), end = ceil_bin(hi.output_bin, bins); k < end; ++k) {
      // The offset eases from one peak's to the next, with zero slope at both ends. For inputs 10
      // and 20 moved to 20 and 40, span is 20 and drift -10, so bin 30 reads 30 - 10 - 5 = 15 with
      // multiplier 0.25.
      const float t = (static_cast<float>(k) - lo.output_bin) / span;
      const float s = t * t * (3.0f - 2.0f * t);
      frequency_map_[k] = {static_cast<float>(k) + (lo.input_bin - lo.output_bin) + drift * s,
                           1.0f + 6.0f * t * (1.0f - t) * drift / span};
    }
  }
  // Above the last peak the offset stays fixed, up to and including the top bin.
  const Peak last = peaks_.back();
  // Truncation also rewrites the bin just under the peak: one at 39.6 starts here at 39, which a
  // loop above has already filled.
  for (int k = trunc_bin(last.output_bin, bins); k < bins; ++k) {
    frequency_map_[k] = {static_cast<float>(k) + (last.input_bin - last.output_bin), 1.0f};
  }
}

// Collects the three highest local maxima as a, b and c, strongest first, with bin 0 standing in
// for an empty place. It expects summed energies in the envelope, so it must run before
// shape_formants takes the square root.
void SpectralStretcher::estimate_fundamental() {
  const float* env = formant_envelope_.data();
  int a = 0;
  int b = 0;
  int c = 0;
  for (int k = 1; k + 1 < static_cast<int>(bins_); ++k) {
    const float v = env[k];
    // A flat top counts once, at its last bin.
    if (!(env[k - 1] <= v && v > env[k + 1]) || !(v > env[c])) continue;
    if (v > env[b]) {
      c = b;
      if (v > env[a]) {
        b = a;
        a = k;
      } else {
        b = k;
      }
    } else {
      c = k;
    }
  }
  const float level = env[a];
  int distance = std::abs(a - b);
  // A strong enough second peak reduces a to its remainder by their distance: 50 and 30 give 50 %
  // 20 = 10. The lower bound also keeps the distance above zero, which the modulo needs. The next
  // test measures from the reduced a.
  if (env[b] > 0.1f * level && a / 8 < distance && distance < 7 * a / 8) a %= distance;
  distance = std::abs(a - c);
  if (env[c] > 0.01f * level && a / 8 < distance && distance < 7 * a / 8) a %= distance;
  // Position and level are averaged separately, so loud blocks weigh more. In silence both shrink
  // by the same quarter, and their ratio holds until kFloor matters.
  formant_weighted_ += 0.25f * (static_cast<float>(a) * level - formant_weighted_);
  formant_level_ += 0.25f * (level - formant_level_);
  formant_base_ = formant_weighted_ / (formant_level_ + kFloor);
}

void SpectralStretcher::shape_formants() {
  const int bins = static_cast<int>(bins_);
  float* env = formant_envelope_.data();
  std::fill(formant_envelope_.begin(), formant_envelope_.end(), 0.0f);
  for (unsigned c = 0; c < channels_; ++c) {
    const float* energy = &energy_[at(c, 0)];
    for (int k = 0; k < bins; ++k) env[k] += energy[k];
  }
  estimate_fundamental();
  for (int k = 0; k < bins; ++k) env[k] = std::sqrt(env[k]);
  // The smoothing widens with the estimated base: 0 gives alpha 1 and no smoothing, 10 gives 1/6.
  smooth_twice(env, bins, 1.0f / (1.0f + 0.5f * formant_base_));

  const float n = static_cast<float>(engine_.fft_size());
  const float limit = tonality_limit_;
  for (int k = 0; k < bins; ++k) {
    float f = (static_cast<float>(k) + 0.5f) / n;
    // The gain is applied at input bins, before the frequency map moves them. Compensation
    // therefore looks up the envelope where the bin will land.
    if (formant_compensate_) f = f <= limit ? f * pitch_factor_ : f + (pitch_factor_ - 1.0f) * limit;
    float source = f * formant_factor_inverse_;
    if (source > limit) source = f + (1.0f - formant_factor_) * limit;
    const float h = source * n - 0.5f;
    float target = 0.0f;
    if (h >= 0.0f) {
      // With h capped at n / 2, the read below can reach env[n / 2 + 1], so the envelope must be
      // that long. Entries from bins upward keep the zero of the fill.
      const float capped = std::min(h, n / 2.0f);
      const int j = static_cast<int>(capped);
      const float t = capped - static_cast<float>(j);
      target = env[j] * (1.0f - t) + env[j + 1] * t;
    }
    // The envelope holds amplitudes, so the ratio is squared for the energies. A source below bin
    // 0 has target 0 and silences the bin.
    const float ratio = target / (env[k] + kFloor);
    for (unsigned c = 0; c < channels_; ++c) energy_[at(c, static_cast<unsigned>(k))] *= ratio * ratio;
  }
}

void SpectralStretcher::predict_magnitudes() {
  const int bins = static_cast<int>(bins_);
  for (unsigned c = 0; c < channels_; ++c) {
    const Cplx* input = &input_[at(c, 0)];
    const Cplx* previous = &previous_input_[at(c, 0)];
    const float* energy = &energy_[at(c, 0)];
    Cplx* output = &output_[at(c, 0)];
    float* target = &target_energy_[at(c, 0)];
    Cplx* mapped = &mapped_input_[at(c, 0)];
    for (int k = 0; k < bins; ++k) {
      const MapEntry entry = frequency_map_[k];
      // The multiplier turns negative where the map runs backwards between peaks, and an energy
      // must not.
      const float e = sample_at(energy, bins, entry.input_bin) * std::max(entry.multiplier, 0.0f);
      const Cplx x = sample_at(input, bins, entry.input_bin);
      const Cplx y = sample_at(previous, bins, entry.input_bin);
      const float before = target[k];
      target[k] = e;
      mapped[k] = x;
      const float d = std::max(e, before) + kTiny;
      // Turns the old output by the input's phase change since the previous spectrum. Dividing by
      // the larger energy weakens the prediction at a jump: |x| = 10, |y| = 1 and e = 100 scale it
      // by 0.1. That size only weighs it as a neighbour in cohere_phases.
      output[k] = output[k] * mul_conj(x, y) * (1.0f / d);
    }
  }
}

// Spreads evenly from 4 - time_factor to time_factor, so the mean stays 2: factor 3 gives 1 to 3.
// At factor 2 the spread is zero, which joins smoothly with the fixed offset used up to there.
float SpectralStretcher::draw_offset(float time_factor) {
  const float u = static_cast<float>(random_() >> 8) * (1.0f / 16777216.0f);
  return u * (2.0f * time_factor - 4.0f) + 4.0f - time_factor;
}

// Bins are settled upwards in place. The neighbours below already hold this block's final output,
// while those above still hold the estimates from predict_magnitudes.
void SpectralStretcher::cohere_phases() {
  const int bins = static_cast<int>(bins_);
  const int span = neighbour_span_;
  const float time_factor = std::max(time_factor_, 0.5f);
  const bool random_offsets = time_factor > 2.0f;
  for (int k = 0; k < bins; ++k) {
    unsigned lead = 0;
    for (unsigned c = 1; c < channels_; ++c) {
      // The loudest channel leads, as its phase is the most reliable; a tie keeps the lower
      // channel.
      if (target_energy_[at(c, k)] > target_energy_[at(lead, k)]) lead = c;
    }
    float lower_offset = time_factor;
    float upper_offset = time_factor;
    if (random_offsets) {
      if (k >= 1) lower_offset = draw_offset(time_factor);
      if (k < bins - 1) upper_offset = draw_offset(time_factor);
    }
    const Cplx* input = &input_[at(lead, 0)];
    const Cplx* mapped = &mapped_input_[at(lead, 0)];
    Cplx* output = &output_[at(lead, 0)];
    const float q = frequency_map_[k].input_bin;
    const Cplx xb = mapped[k];

    Cplx prediction{};
    if (k >= 1) {
      prediction += output[k - 1] * mul_conj(xb, sample_at(input, bins, q - lower_offset));
      if (k >= span) {
        prediction += output[k - span] * mul_conj(xb, sample_at(input, bins, q - span * lower_offset));
      }
    }
    if (k < bins - 1) {
      const float q1 = frequency_map_[k + 1].input_bin;
      // Seen from above, the step runs downwards, so the conjugate falls on the mapped bin of the
      // upper neighbour.
      prediction += output[k + 1] * mul_conj(sample_at(input, bins, q1 - upper_offset), mapped[k + 1]);
      if (k < bins - span) {
        const float q2 = frequency_map_[k + span].input_bin;
        prediction += output[k + span] * mul_conj(sample_at(input, bins, q2 - span * upper_offset), mapped[k + span]);
      }
    }
    float power = norm(prediction);
    // Without a usable prediction, as after silence, the input's own phase is taken. The added
    // kTiny keeps the division below valid for a zero input.
    if (power <= kTiny) {
      prediction = xb;
      power = norm(xb) + kTiny;
    }
    // The prediction supplies just the phase; the magnitude comes from the target energy.
    const Cplx lead_out = prediction * std::sqrt(target_energy_[at(lead, k)] / power);
    output[k] = lead_out;

    // The other channels keep their input phase difference to the leader. They must be written
    // now, because the next bin may have another leader and reads that channel's lower neighbours.
    for (unsigned c = 0; c < channels_; ++c) {
      if (c == lead) continue;
      const Cplx xc = mapped_input_[at(c, k)];
      Cplx follow = lead_out * mul_conj(xc, xb);
      float follow_power = norm(follow);
      if (follow_power <= kTiny) {
        follow = xc;
        follow_power = norm(xc) + kTiny;
      }
      output_[at(c, k)] = follow * std::sqrt(target_energy_[at(c, k)] / follow_power);
    }
  }
}

}  // namespace voxantra::stretch
