#pragma once
// The shifters the benchmark compares, behind one small interface: ours through its C entry points, and the
// peers from Debian. Each is set to -2 semitones, single-threaded, real-time (streaming) operation; ours and Rubber
// Band either keep the formants where they were (formant preservation) or let them move with the pitch (plain).
#include <memory>
#include <string>

namespace shifter_bench {

class BenchShifter {
 public:
  virtual ~BenchShifter() = default;
  // Feeds `frames` input frames and takes whatever output is ready.
  virtual void process(const float* input, float* output, int frames) = 0;
};

enum class Formants { Plain, Preserved };

std::unique_ptr<BenchShifter> make_ours(int rate, int max_frames, Formants formants);
std::unique_ptr<BenchShifter> make_rubberband(int rate, int max_frames, bool finer_engine, Formants formants);
std::unique_ptr<BenchShifter> make_soundtouch(int rate, int max_frames);

constexpr float kSemitones = -2.0f;
constexpr float kTonality = 0.3f;

}  // namespace shifter_bench
