/*
 * Answers each request from a cache of process entries keyed by pid, reading in full only the
 * window owners whose start ticks are new or changed, then leaves filtering and sorting to
 * app_audio_sessions_from.
 */
#include "capture/app_session_list.h"

#include "capture/window_owners.h"

namespace voxantra {

AppSessionSources desktop_app_session_sources() {
  return {[] { return visible_window_owners(); }, process_start_ticks, read_process};
}

AppSessionList::AppSessionList(AppSessionSources sources) : sources_(std::move(sources)) {}

std::vector<AppAudioSession> AppSessionList::sessions() {
  std::lock_guard lock(mutex_);
  const std::set<std::uint32_t> owners = sources_.window_owners();
  std::map<std::uint32_t, Known> now;
  std::vector<ProcessInfo> processes;
  for (const std::uint32_t pid : owners) {
    const auto ticks = sources_.start_ticks(pid);
    if (!ticks) continue;  // gone meanwhile
    auto known = known_.find(pid);
    // The pid alone is not enough, as the system reuses it: cached ticks of 200 against 250 now
    // mean another process.
    if (known == known_.end() || known->second.start_ticks != *ticks) {
      auto info = sources_.read_process(pid);
      ++processes_read_;
      if (!info) continue;
      known = known_.insert_or_assign(pid, Known{*ticks, std::move(*info)}).first;
    }
    // The copy has to come first, because the next line moves the entry out of the old map.
    processes.push_back(known->second.info);
    now.emplace(pid, std::move(known->second));
  }
  known_ = std::move(now);  // owners that closed their windows are forgotten
  return app_audio_sessions_from(processes, owners);
}

}  // namespace voxantra
