// libFuzzer target for the readers and writers of the two equalizer files.
#include <cstddef>
#include <cstdint>

#include "audio/eq/fuzz/eq_files_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  voxantra::fuzzing::run_eq_files_case(data, size);
  return 0;
}
