#pragma once
// The screen of a Wayland session through the desktop's portal: the Screenshot interface for the screenshot command
// (no dialog of its own; the desktop may ask the person the first time) and one ScreenCast session with its PipeWire
// video stream for each live session's watcher. The person's answer to a ScreenCast prompt is kept as the portal's
// restore token, for later live sessions and (in a file) for later starts, so they open without asking again.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "capture/screen_source.h"

namespace voxantra {

struct PortalScreenLimits {
  std::size_t max_picture_bytes = 64u * 1024 * 1024;    // the Screenshot portal's file
  std::chrono::milliseconds reopen_delay{2'000};        // after a lost stream, before the session is opened again
  std::chrono::milliseconds first_frame_limit{10'000};  // a stream that shows nothing by then counts as lost
  std::uint32_t max_side = 8'192;                       // of a stream's frame
  std::size_t max_restore_token_bytes = 4'096;          // of the kept token's file
};

// `restore_token_file`: where the restore token is kept across starts, read here; none keeps it for the run only.
std::shared_ptr<ScreenSource> portal_screen_source(PortalScreenLimits limits,
                                                   const std::filesystem::path& restore_token_file = {});

// True when `path` lies where a portal puts files it makes for one caller only: the temporary folder ($TMPDIR or
// /tmp, /var/tmp) or $XDG_RUNTIME_DIR outside the document portal's mount.
bool in_temporary_place(const std::string& path);

}  // namespace voxantra
