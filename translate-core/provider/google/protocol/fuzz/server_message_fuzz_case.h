#pragma once
// The live model's frame reader as a fuzz case, shared by the libFuzzer target and the corpus replay test: any
// bytes as one frame's text. Nothing may crash, the reader answers the same for the same text, and a frame it
// refuses gets a description.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "provider/google/protocol/server_message.h"

namespace voxantra::fuzzing {

inline void run_server_message_case(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = ServerMessage::from_json(text);
  auto second = ServerMessage::from_json(text);
  if (first.ok() != second.ok()) __builtin_trap();
  if (first.ok() && !(first.value() == second.value())) __builtin_trap();
  if (!first.ok() && (first.error().empty() || first.error() != second.error())) __builtin_trap();
}

}  // namespace voxantra::fuzzing
