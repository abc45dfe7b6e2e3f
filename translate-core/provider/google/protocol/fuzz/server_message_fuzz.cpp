// libFuzzer target for the reader of the live model's frames.
#include <cstddef>
#include <cstdint>

#include "provider/google/protocol/fuzz/server_message_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  voxantra::fuzzing::run_server_message_case(data, size);
  return 0;
}
