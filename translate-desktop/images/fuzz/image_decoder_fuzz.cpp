// Fuzzes the picture decoders: the first byte picks the format, the rest is the file. Nothing may crash, read out
// of bounds or allocate beyond the pixel limits.
#include <cstddef>
#include <cstdint>

#include "images/fuzz/image_decoder_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  voxantra::fuzzing::decode_one(std::span(data, size));
  return 0;
}
