#pragma once
// The desktop's screenshot portal (org.freedesktop.portal.Screenshot on the session bus), asked for an interactive
// capture: the desktop shows its own region picker and hands back a file. The clipboard is never touched.
#include <optional>
#include <string>

#include "base/result.h"
#include "images/snip_tool.h"

namespace voxantra {

inline constexpr const char* kScreenshotPortalName = "xdg-desktop-portal";

// The session bus address: DBUS_SESSION_BUS_ADDRESS, else the socket $XDG_RUNTIME_DIR/bus when it exists. Never
// starts a bus.
std::optional<std::string> session_bus_address();

// True when org.freedesktop.portal.Desktop has an owner on the session bus.
bool screenshot_portal_on_bus();

// Asks the portal for an interactive screenshot and waits for its answer, at most `limits.time_limit` (then the
// request is closed). The picture comes back as the file's bytes (at most `limits.max_output`); an empty picture
// means the learner cancelled or the portal gave nothing, with the reason in `detail`. An error means the portal
// could not be asked (no bus, no portal, no Screenshot interface): the caller may try a region tool instead.
Result<SnipOutput, std::string> run_portal_screenshot(const SnipLimits& limits = {});

}  // namespace voxantra
