/*
 * Flushes the log and all stdio streams explicitly, because std::_Exit runs no destructors or exit
 * handlers.
 */
#include "shell/app.h"

#include <cstdio>
#include <cstdlib>

#include "base/log.h"

namespace voxantra {

[[noreturn]] void restart_app() {
  VOX_LOG_INFO(logging::target::kCommands, "[RESTART] App restart requested by frontend sync monitor");
  logging::flush_all();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace voxantra
