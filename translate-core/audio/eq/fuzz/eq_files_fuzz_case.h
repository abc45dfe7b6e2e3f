#pragma once
// The equalizer files' fuzz case, shared by the libFuzzer target and the corpus replay test: any bytes as the
// content of eq_settings.json and of eq_advanced.json. Nothing may crash, and write, load, save, reload must agree:
// what a file reads as is written, and that text reads back as the same record and writes as the same text.
#include <cstddef>
#include <cstdint>

namespace voxantra::fuzzing {

// Runs one input through both readers; traps on a broken rule.
void run_eq_files_case(const std::uint8_t* data, std::size_t size);

}  // namespace voxantra::fuzzing
