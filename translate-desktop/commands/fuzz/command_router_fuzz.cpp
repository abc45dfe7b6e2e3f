// libFuzzer target for the command router: random names and argument objects.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/log.h"
#include "commands/fuzz/router_fuzz_case.h"

namespace {
// The run's own settings folder, removed when the run ends.
std::string& run_folder() {
  static std::string path;
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The equalizer commands write settings files: keep them in a folder of the fuzzer's own.
  std::string tmpl = (std::filesystem::temp_directory_path() / "router-fuzz-XXXXXX").string();
  if (::mkdtemp(tmpl.data())) {
    ::setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    run_folder() = tmpl;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(run_folder(), ignored);
    });
  }
  voxantra::logging::set_level(spdlog::level::off);  // the bodies' log lines would only slow the runs
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  voxantra::fuzzing::run_router_case(data, size);
  return 0;
}
