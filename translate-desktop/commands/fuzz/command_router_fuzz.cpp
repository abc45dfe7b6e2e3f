// libFuzzer target for the command router: random names and argument objects.
#include <cstddef>
#include <cstdint>

#include "commands/fuzz/router_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  voxantra::fuzzing::run_router_case(data, size);
  return 0;
}
