#pragma once
// The application list the page asks for every few seconds, without reading every process each time: the owners of
// the visible windows are enumerated, and only an owner not seen before (or whose id now belongs to a later process)
// has its /proc entry read; the rest come from what the previous requests read. Requests may block briefly (the X
// server, /proc): callers keep them off the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "capture/app_lists.h"
#include "capture/process_snapshot.h"

namespace voxantra {

struct AppSessionSources {
  std::function<std::set<std::uint32_t>()> window_owners;
  std::function<std::optional<std::uint64_t>(std::uint32_t pid)> start_ticks;
  std::function<std::optional<ProcessInfo>(std::uint32_t pid)> read_process;
};

// The desktop's own: X11 window owners and /proc.
AppSessionSources desktop_app_session_sources();

class AppSessionList {
 public:
  explicit AppSessionList(AppSessionSources sources = desktop_app_session_sources());

  // What list_app_audio_sessions answers, from the processes as they are now.
  std::vector<AppAudioSession> sessions();
  // How many processes were read in full so far (diagnostics and tests).
  std::uint64_t processes_read() const { return processes_read_; }

 private:
  struct Known {
    std::uint64_t start_ticks = 0;
    ProcessInfo info;
  };

  AppSessionSources sources_;
  std::mutex mutex_;                      // one request at a time
  std::map<std::uint32_t, Known> known_;  // the window owners of the previous request
  std::uint64_t processes_read_ = 0;
};

}  // namespace voxantra
