#pragma once
// Where the screen is read from: X11 in an X11 session, the desktop's portal in a Wayland session (where X11 sees
// only X11 clients and would hand the model black windows). Chosen once at start-up and passed down to the
// screenshot command and to every live session's screen watcher.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "images/image.h"

namespace voxantra {

// The frames of one live session's watcher.
class ScreenFrames {
 public:
  virtual ~ScreenFrames() = default;
  // The screen now, or nothing when it cannot be read at this moment. Never waits for the desktop or the person:
  // a stream is opened beside the caller, and frames come once it runs.
  virtual std::optional<Image> frame() = 0;
  // From any thread: ends the stream and anything still waiting for the desktop. Later frames are nothing.
  virtual void stop() = 0;
};

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // For the log: which way the screen is read.
  virtual std::string name() const = 0;
  // One picture of the primary screen for the screenshot command, or the command's error text. Blocks (it may wait
  // for the person to allow it): run it off the shared run time.
  virtual Result<Image, std::string> screenshot() = 0;
  virtual std::shared_ptr<ScreenFrames> watch() = 0;
};

// The error texts of the screenshot command, in one place.
namespace screen_errors {
inline constexpr const char* kFailed = "Screen capture failed";
inline constexpr const char* kUnseen =
    "Screen capture failed: neither X11 nor the desktop's screen-sharing portal can see the screen in this session";
inline constexpr const char* kNoPortal =
    "Screen capture failed: in a Wayland session the screen is read through the desktop's screenshot portal, which "
    "cannot be reached";
inline constexpr const char* kRefused =
    "Screen capture refused: the desktop did not allow Voxantra to take a screenshot";
inline constexpr const char* kPortalEnded = "Screen capture failed: the desktop's screenshot portal gave no picture";
inline constexpr const char* kTooLarge = "Screen capture failed: the desktop's picture is too large";
inline constexpr const char* kUndecodable = "Screen capture failed: the desktop's picture cannot be decoded";
inline constexpr const char* kBusy = "Screen capture failed: the desktop is still asking about the previous screenshot";
}  // namespace screen_errors

// What the choice looks at, read from the environment at start-up.
struct ScreenSessionKind {
  bool wayland = false;  // WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland
  bool x11 = false;      // DISPLAY set
  static ScreenSessionKind from_environment();
};

enum class ScreenWay { X11, Portal, Unseen };
ScreenWay choose_screen_way(const ScreenSessionKind& kind);

std::shared_ptr<ScreenSource> x11_screen_source();
// Fails every capture with a text that says the screen cannot be seen.
std::shared_ptr<ScreenSource> unseen_screen_source();
// The file in the settings folder that keeps the person's answer to the screen-sharing prompt across starts.
inline constexpr const char* kRestoreTokenFile = "screen_cast_token.txt";

// The source for this process, chosen from `kind`. A portal source keeps its restore token in `restore_token_file`.
std::shared_ptr<ScreenSource> make_screen_source(const ScreenSessionKind& kind,
                                                 const std::filesystem::path& restore_token_file);

}  // namespace voxantra
