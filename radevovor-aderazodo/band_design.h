#pragma once
// Second-order filter designs of the chain. Coefficients are already divided by a0 and kept in double precision:
// at 48 kHz the lowest band's poles sit so close to the unit circle that single precision moves its peak.
namespace voxantra::chain {

struct Biquad {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;  // flat
  bool is_flat() const { return b0 == 1.0 && b1 == 0.0 && b2 == 0.0 && a1 == 0.0 && a2 == 0.0; }
};

// Peaking band with Q 1.414 and `gain_db` at `centre_hz`. A centre at or above half the sample rate cannot be
// designed stably (the poles leave the unit circle), so such a band stays flat.
Biquad design_peaking_band(double centre_hz, double gain_db, double sample_rate);

// Second-order Butterworth high-pass (-3 dB at `cutoff_hz`).
Biquad design_high_pass(double cutoff_hz, double sample_rate);

// Direct form I state of one biquad.
struct BiquadState {
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

  double step(const Biquad& c, double x) {
    double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace voxantra::chain
