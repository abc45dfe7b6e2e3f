#pragma once
// The commands that share pictures with the live session: the screenshot and image files.
#include <memory>

#include "capture/screen_source.h"
#include "commands/command_service.h"

namespace voxantra {

// `screen`: where the screenshot command reads the screen (chosen at start-up).
std::shared_ptr<CommandService> make_screen_capture_service(std::shared_ptr<ScreenSource> screen = x11_screen_source());

}  // namespace voxantra
