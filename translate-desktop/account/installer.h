#pragma once
// Starting a verified update: the AppImage the updater downloaded and checked is hashed again, put in place of the
// running AppImage (when there is one) by an atomic rename, started in its own session with only the standard
// descriptors, and the application ends 1.2 s later after its ordinary shutdown.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "account/updater.h"
#include "base/result.h"

namespace voxantra {

inline constexpr std::chrono::milliseconds kInstallExitDelay{1200};

struct InstallPlan {
  std::string installer_path;              // as the page gave it
  std::optional<VerifiedUpdate> verified;  // what this process downloaded and checked
  std::optional<std::string> appimage;     // $APPIMAGE: the file to replace
};

// Checks, puts in place and starts the update; answers the started program's path, or the error text.
Result<std::string, std::string> start_update(const InstallPlan& plan);

// The exit thread: waits `delay`, runs `shutdown`, flushes the log and ends the process with code 0.
void start_delayed_exit(std::chrono::milliseconds delay, std::function<void()> shutdown);

}  // namespace voxantra
