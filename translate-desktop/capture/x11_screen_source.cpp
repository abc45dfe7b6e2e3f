// The screen of an X11 session: the primary monitor read from X11 for the command and for every watcher pass.
#include "capture/screen_capture.h"
#include "capture/screen_source.h"

namespace voxantra {
namespace {

class X11Frames final : public ScreenFrames {
 public:
  std::optional<Image> frame() override { return capture_primary_screen(); }
  void stop() override {}
};

class X11ScreenSource final : public ScreenSource {
 public:
  std::string name() const override { return "X11"; }
  Result<Image, std::string> screenshot() override {
    auto image = capture_primary_screen();
    if (!image) return make_err(std::string(screen_errors::kFailed));
    return std::move(*image);
  }
  std::shared_ptr<ScreenFrames> watch() override { return std::make_shared<X11Frames>(); }
};

}  // namespace

std::shared_ptr<ScreenSource> x11_screen_source() { return std::make_shared<X11ScreenSource>(); }

}  // namespace voxantra
