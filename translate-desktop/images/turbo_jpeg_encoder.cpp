#include <turbojpeg.h>

#include <memory>

#include "images/jpeg_encoder.h"

namespace voxantra {
namespace {

struct TjCloser {
  void operator()(void* h) const {
    if (h) tjDestroy(h);
  }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

class TurboJpegEncoder final : public JpegEncoder {
 public:
  Status<std::string> encode(const Image& rgb, int quality, std::vector<std::uint8_t>& out) override {
    if (!handle_) handle_.reset(tjInitCompress());
    if (!handle_) return make_err(std::string(tjGetErrorStr2(nullptr)));
    // The largest JPEG these dimensions can give, so the library never reallocates our buffer. For a size the
    // library refuses, the compression call below reports it in its own words.
    const unsigned long bound =
        rgb.empty() ? 0 : tjBufSize(static_cast<int>(rgb.width), static_cast<int>(rgb.height), TJSAMP_420);
    if (bound != static_cast<unsigned long>(-1) && out.size() < bound) out.resize(bound);
    if (out.empty()) out.resize(1);
    unsigned char* dst = out.data();
    unsigned long size = out.size();
    const int rc =
        tjCompress2(handle_.get(), rgb.pixels.empty() ? dst : rgb.pixels.data(), static_cast<int>(rgb.width), 0,
                    static_cast<int>(rgb.height), TJPF_RGB, &dst, &size, TJSAMP_420, quality, TJFLAG_NOREALLOC);
    if (rc != 0) return make_err(std::string(tjGetErrorStr2(handle_.get())));
    out.resize(size);
    return ok_unit();
  }

 private:
  TjHandle handle_;
};

}  // namespace

std::unique_ptr<JpegEncoder> make_turbo_jpeg_encoder() { return std::make_unique<TurboJpegEncoder>(); }

}  // namespace voxantra
