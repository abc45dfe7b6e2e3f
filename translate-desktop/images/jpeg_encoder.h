#pragma once
// The JPEG encoder the model's pictures go through, behind an interface so the quality search is tested with a
// scripted encoder.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "images/image.h"

namespace voxantra {

class JpegEncoder {
 public:
  virtual ~JpegEncoder() = default;
  // Encodes an RGB picture at `quality` (1..100) into `out`, reusing its storage: on success `out` holds exactly
  // the JPEG bytes. The error is the encoder's own description.
  virtual Status<std::string> encode(const Image& rgb, int quality, std::vector<std::uint8_t>& out) = 0;
};

// libjpeg-turbo, 4:2:0 chroma subsampling.
std::unique_ptr<JpegEncoder> make_turbo_jpeg_encoder();

}  // namespace voxantra
