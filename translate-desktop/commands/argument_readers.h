#pragma once
// The argument readers, one per kind, and the error texts the page sees when an argument cannot be read.
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_call.h"
#include "shell/invoke.h"

namespace voxantra {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_text(std::string_view command, std::string_view key);

// Reads the value found under a key (nullptr: the key is absent) as `kind`. On failure: the reason, which the caller
// wraps into the invalid-args text.
Result<ArgValue, std::string> read_value(ArgKind kind, std::string_view command, std::string_view key,
                                         const json::Value* value);

// Reads every value the entry declares, in its order. The first value that cannot be read decides: the answer is
// its invalid-args text and later keys are not looked at.
Result<std::vector<ArgValue>, std::string> read_arguments(const CommandSpec& spec, const Invocation& invocation);

}  // namespace voxantra
