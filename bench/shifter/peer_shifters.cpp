/*
 * Adapts three pitch shifters to one streaming call, so that a single loop can time them. Each
 * adapter is configured in its constructor and then fed mono blocks through process. The two peers
 * queue their output inside the library, so each call empties that queue; otherwise it would grow
 * with the length of the signal. For them max_frames must cover the largest block passed later, as
 * buffers are sized from it.
 */
#include "peer_shifters.h"

#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "stretch.h"

namespace shifter_bench {
namespace {

class Ours final : public BenchShifter {
 public:
  Ours(int rate, Formants formants) : handle_(stretch_create(1, static_cast<float>(rate))) {
    stretch_set_transpose_semitones(handle_, kSemitones, kTonality);
    // Compensation moves the spectral envelope back against the transposition: the formants stay where they were.
    stretch_set_formant_semitones(handle_, 0.0f, formants == Formants::Preserved ? 1 : 0);
  }
  ~Ours() override { stretch_destroy(handle_); }
  void process(const float* input, float* output, int frames) override {
    // The same frame count in and out keeps the tempo unchanged, so only the pitch moves.
    stretch_process(handle_, input, frames, output, frames);
  }

 private:
  StretchHandle* handle_;
};

class RubberBandPeer final : public BenchShifter {
 public:
  // OptionThreadingNever keeps the work on the calling thread, where a per-thread CPU clock can
  // see it.
  RubberBandPeer(int rate, int max_frames, bool finer, Formants formants)
      : stretcher_(static_cast<std::size_t>(rate), 1,
                   ::RubberBand::RubberBandStretcher::OptionProcessRealTime |
                       ::RubberBand::RubberBandStretcher::OptionThreadingNever |
                       (formants == Formants::Preserved ? ::RubberBand::RubberBandStretcher::OptionFormantPreserved
                                                        : ::RubberBand::RubberBandStretcher::OptionFormantShifted) |
                       (finer ? ::RubberBand::RubberBandStretcher::OptionEngineFiner
                              : ::RubberBand::RubberBandStretcher::OptionEngineFaster)),
        scratch_(static_cast<std::size_t>(max_frames) * 4) {
    // Rubber Band takes a frequency ratio, not semitones: 2^(-2/12) is about 0.891.
    stretcher_.setPitchScale(std::pow(2.0, kSemitones / 12.0));
    // Has to come before the first process call, so that the stretcher can size its buffers for
    // the largest block.
    stretcher_.setMaxProcessSize(static_cast<std::size_t>(max_frames));
  }
  // The output is drained into scratch: only the work matters here.
  void process(const float* input, float* /*output*/, int frames) override {
    const float* in[1] = {input};
    stretcher_.process(in, static_cast<std::size_t>(frames), false);
    float* out[1] = {scratch_.data()};
    // One block in may release more or less than one block out, or nothing, so available() is
    // asked again after each read. The break ends the loop if a read yields nothing.
    for (int available = stretcher_.available(); available > 0; available = stretcher_.available()) {
      const std::size_t take = std::min(static_cast<std::size_t>(available), scratch_.size());
      if (stretcher_.retrieve(out, take) == 0) break;
    }
  }

 private:
  ::RubberBand::RubberBandStretcher stretcher_;
  std::vector<float> scratch_;
};

class SoundTouchPeer final : public BenchShifter {
 public:
  SoundTouchPeer(int rate, int max_frames) : scratch_(static_cast<std::size_t>(max_frames) * 4) {
    touch_.setSampleRate(static_cast<unsigned>(rate));
    touch_.setChannels(1);
    touch_.setPitchSemiTones(kSemitones);
  }
  void process(const float* input, float* output, int frames) override {
    touch_.putSamples(input, static_cast<unsigned>(frames));
    // The first read fills at most one block of output and may return fewer frames, leaving the
    // rest of output as it was. Any surplus goes to scratch.
    unsigned got = touch_.receiveSamples(output, static_cast<unsigned>(frames));
    while (got > 0) got = touch_.receiveSamples(scratch_.data(), static_cast<unsigned>(scratch_.size()));
  }

 private:
  soundtouch::SoundTouch touch_;
  std::vector<float> scratch_;
};

}  // namespace

std::unique_ptr<BenchShifter> make_ours(int rate, int /*max_frames*/, Formants formants) {
  return std::make_unique<Ours>(rate, formants);
}

std::unique_ptr<BenchShifter> make_rubberband(int rate, int max_frames, bool finer_engine, Formants formants) {
  return std::make_unique<RubberBandPeer>(rate, max_frames, finer_engine, formants);
}

std::unique_ptr<BenchShifter> make_soundtouch(int rate, int max_frames) {
  return std::make_unique<SoundTouchPeer>(rate, max_frames);
}

}  // namespace shifter_bench
