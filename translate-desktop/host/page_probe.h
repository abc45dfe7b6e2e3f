#pragma once
// The test driver's view into a running host: page scripts, the close button and where the window was first shown.
// Every call may come from any thread except the GTK main thread, and blocks until the main loop has answered.
#include <optional>
#include <string>

#include "base/result.h"
#include "host/placement.h"

namespace voxantra {

class PageProbe {
 public:
  virtual ~PageProbe() = default;
  // Runs `body` as the body of an async function in the page; answers its result as JSON text, or the error text.
  virtual Result<std::string, std::string> run_script(const std::string& body) = 0;
  // Asks the window to close, as its close button would.
  virtual void request_close() = 0;
  // The window's position when it was first mapped; none while it has not been shown.
  virtual std::optional<PhysicalPosition> position_when_shown() = 0;
};

}  // namespace voxantra
