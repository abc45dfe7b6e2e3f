#pragma once
// Base64 with the standard alphabet and padding.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace voxantra::base64 {

struct DecodeError {
  std::string message;  // e.g. "Invalid symbol 45, offset 3."
  const std::string& text() const { return message; }
};

std::string encode(std::span<const std::uint8_t> bytes);
inline std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// Appends the encoding to `out` (no allocation when `out` has the capacity).
void encode_into(std::span<const std::uint8_t> bytes, std::string& out);
std::size_t encoded_size(std::size_t n);

Result<std::vector<std::uint8_t>, DecodeError> decode(std::string_view text);

}  // namespace voxantra::base64
