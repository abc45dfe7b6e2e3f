#pragma once
// The Capture button: a region of the screen, snipped with the desktop's own tool, for the live model.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace voxantra {

struct TranslateState;

// A region as raw RGBA bytes with its size.
struct CapturedRegion {
  std::vector<std::uint8_t> rgba;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// Encodes the region and delivers it with the snip prompt: "sent", "queued", or "Failed to decode captured image"
// when the size does not match the bytes, or the encoder's error.
Result<std::string, std::string> send_snip_to_session(TranslateState& state, const CapturedRegion& region);

}  // namespace voxantra
