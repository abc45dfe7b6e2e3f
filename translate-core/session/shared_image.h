#pragma once
#include <optional>
#include <string>

namespace voxantra {

// An image for the live model: base64 JPEG text, the prompt that goes with it, and whether the model is to forget
// the images it was shown before.
struct SharedImage {
  std::string base64_jpeg;
  std::optional<std::string> prompt;
  bool clear_previous = false;
  friend bool operator==(const SharedImage&, const SharedImage&) = default;
};

}  // namespace voxantra
