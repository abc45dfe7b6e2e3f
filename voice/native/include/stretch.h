#ifndef VOXANTRA_STRETCH_H
#define VOXANTRA_STRETCH_H
/* C entry points of the native spectral pitch and formant shifter. Buffers are interleaved 32-bit float with the
 * instance's channel count as stride; "frames" counts samples per channel. One instance must not be used from two
 * threads at once. Every entry point accepts a null handle and then does nothing (latency 0). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StretchHandle StretchHandle;

/* Block 0.12 s and interval 0.03 s of the rate. Null when the channel count is below 1 or the rate too low for a
 * one-sample interval. */
StretchHandle* stretch_create(int32_t channels, float sample_rate);
void stretch_destroy(StretchHandle* handle);
/* Consumes input_frames and produces exactly output_frames; with equal counts the signal leaves one block later. */
void stretch_process(StretchHandle* handle, const float* input, int32_t input_frames, float* output,
                     int32_t output_frames);
/* Writes the pending tail into `frames` frames and returns the instance to silence. */
void stretch_flush(StretchHandle* handle, float* output, int32_t frames);
/* Half the block: the output-side latency in frames. */
int64_t stretch_latency(StretchHandle* handle);
void stretch_reset(StretchHandle* handle);
void stretch_set_transpose_semitones(StretchHandle* handle, float semitones, float tonality);
void stretch_set_formant_semitones(StretchHandle* handle, float semitones, int32_t compensate);

#ifdef __cplusplus
}
#endif
#endif
