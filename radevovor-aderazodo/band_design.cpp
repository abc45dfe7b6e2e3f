/*
 * Computes normalised biquad coefficients for both filter shapes, returning the pass-through
 * default when the frequency does not fit below half the rate.
 */
#include "band_design.h"

#include <cmath>
#include <numbers>

namespace voxantra::chain {

Biquad design_peaking_band(double centre_hz, double gain_db, double sample_rate) {
  // The negated test also rejects a NaN rate.
  if (!(sample_rate > 0.0) || centre_hz >= sample_rate / 2.0) return {};
  const double w0 = 2.0 * std::numbers::pi * centre_hz / sample_rate;
  const double alpha = std::sin(w0) / 2.828;
  // The centre gain is a squared: 12 dB gives a = 1.995, hence 3.98.
  const double a = std::pow(10.0, gain_db / 40.0);
  const double cw = std::cos(w0);
  const double a0 = 1.0 + alpha / a;
  Biquad c;
  c.b0 = (1.0 + alpha * a) / a0;
  // Equals a1 even at 0 dB, so is_flat() is false there although the band cancels out.
  c.b1 = -2.0 * cw / a0;
  c.b2 = (1.0 - alpha * a) / a0;
  c.a1 = -2.0 * cw / a0;
  c.a2 = (1.0 - alpha / a) / a0;
  return c;
}

Biquad design_high_pass(double cutoff_hz, double sample_rate) {
  if (!(sample_rate > 0.0) || cutoff_hz >= sample_rate / 2.0) return {};
  const double w0 = 2.0 * std::numbers::pi * cutoff_hz / sample_rate;
  const double alpha = std::sin(w0) / 1.414;
  const double cw = std::cos(w0);
  const double a0 = 1.0 + alpha;
  Biquad c;
  c.b0 = (1.0 + cw) / 2.0 / a0;
  c.b1 = -(1.0 + cw) / a0;
  // b0 + b1 + b2 is zero, which blocks DC.
  c.b2 = c.b0;
  c.a1 = -2.0 * cw / a0;
  c.a2 = (1.0 - alpha) / a0;
  return c;
}

}  // namespace voxantra::chain
