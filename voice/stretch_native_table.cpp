/*
 * Hands out one shared, read-only table of the native stretch functions.
 */
#include "stretch_native_table.h"

namespace voxantra {

const StretchNativeTable& native_stretch_table() {
  // Entries bind by position: swapping destroy and reset would still compile.
  static const StretchNativeTable table{
      stretch_create,
      stretch_destroy,
      stretch_process,
      stretch_flush,
      stretch_latency,
      stretch_reset,
      stretch_set_transpose_semitones,
      stretch_set_formant_semitones,
  };
  return table;
}

}  // namespace voxantra
