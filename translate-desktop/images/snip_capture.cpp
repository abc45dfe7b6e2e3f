/*
 * Turns the raw bytes of a snipped region into an encoded picture and hands it to the session with
 * the snip prompt, returning the delivery's result or the first error met.
 */
#include "images/snip_capture.h"

#include "images/deliver_shared_image.h"
#include "images/encode_jpeg_for_model.h"
#include "images/image_prompts.h"

namespace voxantra {

Result<std::string, std::string> send_snip_to_session(TranslateState& state, const CapturedRegion& region) {
  std::uint64_t pixels = 0, bytes = 0;
  // The products are checked for overflow before the bytes are compared: 1280 × 800 needs
  // 4,096,000 of them. Surplus bytes are accepted and left out of the copy.
  if (__builtin_mul_overflow(region.width, region.height, &pixels) || __builtin_mul_overflow(pixels, 4u, &bytes) ||
      bytes > region.rgba.size() || region.width > UINT32_MAX || region.height > UINT32_MAX) {
    return make_err(std::string("Failed to decode captured image"));
  }
  Image image{static_cast<std::uint32_t>(region.width), static_cast<std::uint32_t>(region.height), 4,
              std::vector<std::uint8_t>(region.rgba.begin(), region.rgba.begin() + static_cast<std::ptrdiff_t>(bytes))};
  auto jpeg = encode_jpeg_for_model(image);
  if (!jpeg) return make_err(std::move(jpeg).error());
  std::string text = std::move(jpeg).value();
  const std::string note = "[SNIP] Sending captured region (" + std::to_string(text.size()) + " chars)";
  return deliver_shared_image(state, snip_image(std::move(text)), note);
}

}  // namespace voxantra
