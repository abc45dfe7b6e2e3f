/*
 * C entry points around the stretcher. stretch_create checks its arguments, derives the grid from
 * the rate and configures a new instance, which the caller owns until stretch_destroy. The
 * remaining calls forward to that instance and accept a null handle, doing nothing or returning 0.
 */
#include <cmath>

#include "spectral_stretcher.h"
#include "stft_grid.h"
#include "stretch.h"

// The opaque handle is the stretcher itself.
struct StretchHandle {
  voxantra::stretch::SpectralStretcher stretcher;
};

extern "C" {

StretchHandle* stretch_create(int32_t channels, float sample_rate) {
  if (channels < 1 || !std::isfinite(sample_rate)) return nullptr;
  const voxantra::stretch::Grid grid = voxantra::stretch::grid_for_rate(sample_rate);
  // A rate of 10 gives 0.3, truncated to 0. Rates that grid_for_rate refuses also end here,
  // because their grid is zero.
  if (grid.interval < 1) return nullptr;
  // Nothing may be thrown into a C caller: a random device that cannot be read yields no instance.
  try {
    auto* handle = new StretchHandle{};
    handle->stretcher.configure(static_cast<unsigned>(channels), grid.block, grid.interval);
    return handle;
  } catch (...) {
    return nullptr;
  }
}

// Deleting a null pointer has no effect, so no check is needed.
void stretch_destroy(StretchHandle* handle) { delete handle; }

void stretch_process(StretchHandle* handle, const float* input, int32_t input_frames, float* output,
                     int32_t output_frames) {
  if (handle != nullptr) handle->stretcher.process(input, input_frames, output, output_frames);
}

void stretch_flush(StretchHandle* handle, float* output, int32_t frames) {
  if (handle != nullptr) handle->stretcher.flush(output, frames);
}

int64_t stretch_latency(StretchHandle* handle) { return handle != nullptr ? handle->stretcher.latency() : 0; }

void stretch_reset(StretchHandle* handle) {
  if (handle != nullptr) handle->stretcher.reset();
}

void stretch_set_transpose_semitones(StretchHandle* handle, float semitones, float tonality) {
  if (handle != nullptr) handle->stretcher.set_transpose_semitones(semitones, tonality);
}

void stretch_set_formant_semitones(StretchHandle* handle, float semitones, int32_t compensate) {
  // Any nonzero value of the C integer turns compensation on.
  if (handle != nullptr) handle->stretcher.set_formant_semitones(semitones, compensate != 0);
}

}  // extern "C"
