#pragma once
// The two application lists the UI offers when the learner picks another program's sound as the spoken input:
// applications with a visible top-level window (with an icon and, for browsers, the kind of browser process), and
// every running program once per name.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "capture/process_snapshot.h"

namespace voxantra {

struct AppAudioSession {
  std::uint32_t pid = 0;
  std::string name;
  std::string icon;
  std::string path;
  std::string role;
  friend bool operator==(const AppAudioSession&, const AppAudioSession&) = default;
};

struct RunningApp {
  std::uint32_t pid = 0;
  std::string name;
  friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

// Fresh snapshots of the processes and the visible windows each call; never fails.
std::vector<AppAudioSession> list_app_audio_sessions();
std::vector<RunningApp> list_running_apps();

// The same over given snapshots (what the two above run after taking theirs).
std::vector<AppAudioSession> app_audio_sessions_from(const std::vector<ProcessInfo>& snapshot,
                                                     const std::set<std::uint32_t>& window_owners);
std::vector<RunningApp> running_apps_from(const std::vector<ProcessInfo>& snapshot);

// `lower`: the executable name in lower case.
bool is_excluded_host_process(std::string_view lower);
std::string browser_child_kind(std::string_view lower, const std::vector<std::string>& args);
std::string app_icon_for_name(std::string_view display_name);

// {"pid":..,"name":..,"icon":..,"path":..,"role":..} and {"pid":..,"name":..}, members in this order.
json::Value to_json(const AppAudioSession& s);
json::Value to_json(const RunningApp& a);
json::Value to_json(const std::vector<AppAudioSession>& list);
json::Value to_json(const std::vector<RunningApp>& list);

}  // namespace voxantra
