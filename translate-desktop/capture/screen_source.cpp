/*
 * Picks how the process sees the screen and builds the matching source. The environment is read
 * once into a ScreenSessionKind, choose_screen_way turns that into one way, with Wayland
 * outranking X11, and make_screen_source builds the source for it. When neither is present, the
 * source still works as an object but answers with an error or empty frames.
 */
#include "capture/screen_source.h"

#include <cstdlib>
#include <cstring>

#include "capture/portal_screen_source.h"

namespace voxantra {
namespace {

// A variable that is set but empty counts as not set.
bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

class UnseenScreenSource final : public ScreenSource {
 public:
  std::string name() const override { return "none"; }
  Result<Image, std::string> screenshot() override { return make_err(std::string(screen_errors::kUnseen)); }
  std::shared_ptr<ScreenFrames> watch() override {
    struct NoFrames final : ScreenFrames {
      std::optional<Image> frame() override { return std::nullopt; }
      void stop() override {}
    };
    // Callers get a real watcher, not a null pointer; its frames are just empty.
    return std::make_shared<NoFrames>();
  }
};

}  // namespace

ScreenSessionKind ScreenSessionKind::from_environment() {
  ScreenSessionKind kind;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  kind.wayland = set("WAYLAND_DISPLAY") || (type && std::strcmp(type, "wayland") == 0);
  kind.x11 = set("DISPLAY");
  return kind;
}

ScreenWay choose_screen_way(const ScreenSessionKind& kind) {
  // Under Wayland an X11 display is XWayland's, which shows only X11 clients: the portal or nothing.
  if (kind.wayland) return ScreenWay::Portal;
  if (kind.x11) return ScreenWay::X11;
  return ScreenWay::Unseen;
}

std::shared_ptr<ScreenSource> unseen_screen_source() { return std::make_shared<UnseenScreenSource>(); }

std::shared_ptr<ScreenSource> make_screen_source(const ScreenSessionKind& kind,
                                                 const std::filesystem::path& restore_token_file) {
  switch (choose_screen_way(kind)) {
    case ScreenWay::X11: return x11_screen_source();
    case ScreenWay::Portal: return portal_screen_source(PortalScreenLimits{}, restore_token_file);
    // Leaves the switch for the return below, which also ends the function for a value outside the
    // enumerators.
    case ScreenWay::Unseen: break;
  }
  return unseen_screen_source();
}

}  // namespace voxantra
