#pragma once
// The desktop's own region-capture tool, run as a child: the learner drags a region, the tool hands us a PNG (in a
// file we name, or on its standard output). The clipboard is never touched and no other window is closed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace voxantra {

struct SnipTool {
  std::string name;               // for the log line: the program as the user knows it
  std::vector<std::string> argv;  // "%f" stands for the output file; without one the PNG comes on standard output
  bool portal = false;            // the desktop's screenshot portal rather than a program (argv is empty)
};

// VOXANTRA_SNIP_TOOL when set (program and arguments split at spaces), else the screenshot portal when it is on
// the session bus, else the first of gnome-screenshot, spectacle, flameshot and maim found on `path_list`.
std::optional<SnipTool> find_snip_tool(const std::optional<std::string>& override_command, const std::string& path_list,
                                       bool portal_on_bus = false);
// The same from the environment (VOXANTRA_SNIP_TOOL, the session bus, PATH); `with_portal` false skips the portal,
// for the fallback when the portal cannot be asked.
std::optional<SnipTool> find_snip_tool(bool with_portal = true);

inline constexpr const char* kNoSnipToolText =
    "no region-capture tool found (gnome-screenshot, spectacle, flameshot or maim)";

struct SnipLimits {
  std::chrono::milliseconds time_limit{60'000};
  std::chrono::milliseconds kill_grace{1'000};  // between SIGTERM and SIGKILL
  std::size_t max_output = 64u * 1024 * 1024;
};

struct SnipOutput {
  std::vector<std::uint8_t> png;  // empty: the learner cancelled (or the tool gave nothing)
  bool too_large = false;
  std::string detail;  // exit status and the last line the tool wrote to its error output, for the log
};

// Asks the portal (see snip_portal.h), or runs the tool in a fresh private folder (removed afterwards), in a session of its own, with no descriptor of
// ours but the three standard ones. Blocks until the tool ends or the time limit, when it is terminated, killed
// and reaped. The error is the system's reason the tool could not start.
Result<SnipOutput, std::string> run_snip_tool(const SnipTool& tool, const SnipLimits& limits = {});

}  // namespace voxantra
