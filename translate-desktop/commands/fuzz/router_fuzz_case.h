#pragma once
// The router fuzz case, shared by the libFuzzer target and the corpus replay test: random names and argument objects
// go through invoke_handler; nothing may crash, and every handled call is answered exactly once.
#include <cstddef>
#include <cstdint>

#include "base/json_value.h"
#include "commands/command_table.h"

namespace voxantra::fuzzing {

// An argument object every reader of the entry accepts.
json::Value valid_arguments(const CommandSpec& spec);

// Runs one input; traps on a broken rule.
void run_router_case(const std::uint8_t* data, std::size_t size);

}  // namespace voxantra::fuzzing
