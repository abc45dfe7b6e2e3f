#pragma once
// The native shifter's entry points as a table of function pointers, so the wrapper can be tested against a spy.
#include <cstdint>

#include "stretch.h"

namespace voxantra {

struct StretchNativeTable {
  StretchHandle* (*create)(int32_t channels, float sample_rate);
  void (*destroy)(StretchHandle* handle);
  void (*process)(StretchHandle* handle, const float* input, int32_t input_frames, float* output,
                  int32_t output_frames);
  void (*flush)(StretchHandle* handle, float* output, int32_t frames);
  int64_t (*latency)(StretchHandle* handle);
  void (*reset)(StretchHandle* handle);
  void (*set_transpose_semitones)(StretchHandle* handle, float semitones, float tonality);
  void (*set_formant_semitones)(StretchHandle* handle, float semitones, int32_t compensate);
};

// The real entry points of the native library.
const StretchNativeTable& native_stretch_table();

}  // namespace voxantra
