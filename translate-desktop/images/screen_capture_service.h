#pragma once
// The commands that share pictures with the live session: the screenshot and image files.
#include <memory>

#include "commands/command_service.h"

namespace voxantra {

std::shared_ptr<CommandService> make_screen_capture_service();

}  // namespace voxantra
