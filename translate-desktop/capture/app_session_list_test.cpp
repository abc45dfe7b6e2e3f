#include "capture/app_session_list.h"

#include <gtest/gtest.h>

#include <map>

namespace voxantra {
namespace {

// Processes that the test changes between requests: their start ticks and full entries, and the reads made.
struct FakeProcesses {
  std::set<std::uint32_t> owners;
  std::map<std::uint32_t, std::uint64_t> ticks;
  std::map<std::uint32_t, std::string> names;
  std::vector<std::uint32_t> reads;

  AppSessionSources sources() {
    return {[this] { return owners; },
            [this](std::uint32_t pid) -> std::optional<std::uint64_t> {
              auto it = ticks.find(pid);
              if (it == ticks.end()) return std::nullopt;
              return it->second;
            },
            [this](std::uint32_t pid) -> std::optional<ProcessInfo> {
              reads.push_back(pid);
              auto it = names.find(pid);
              if (it == names.end()) return std::nullopt;
              return ProcessInfo{pid, 1, it->second, {"/usr/bin/" + it->second}};
            }};
  }
  void start(std::uint32_t pid, std::uint64_t at, std::string name) {
    owners.insert(pid);
    ticks[pid] = at;
    names[pid] = std::move(name);
  }
};

std::vector<std::string> names_of(const std::vector<AppAudioSession>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& s : list) out.push_back(s.name + "/" + std::to_string(s.pid));
  return out;
}

// Each request enumerates the window owners, but reads a process in full only when it is new to the list: a pid
// seen before with the same start time is not read again, a pid taken over by a later process is.
TEST(AppSessionList, ReadsOnlyTheProcessesThatChanged) {
  FakeProcesses p;
  p.start(10, 100, "firefox");
  p.start(20, 200, "vlc");
  AppSessionList list(p.sources());
  struct Step {
    const char* what;
    std::function<void(FakeProcesses&)> change;
    std::vector<std::string> listed;
    std::vector<std::uint32_t> read;
  };
  const std::vector<Step> steps = {
      {"first request reads every owner", [](FakeProcesses&) {}, {"firefox/10", "vlc/20"}, {10, 20}},
      {"nothing changed", [](FakeProcesses&) {}, {"firefox/10", "vlc/20"}, {}},
      {"a new window owner",
       [](FakeProcesses& f) { f.start(30, 300, "zoom"); },
       {"firefox/10", "vlc/20", "zoom/30"},
       {30}},
      {"an id taken over by a later process",
       [](FakeProcesses& f) { f.start(20, 250, "spotify"); },
       {"firefox/10", "spotify/20", "zoom/30"},
       {20}},
      {"a closed window", [](FakeProcesses& f) { f.owners.erase(10); }, {"spotify/20", "zoom/30"}, {}},
      {"a process gone meanwhile", [](FakeProcesses& f) { f.ticks.erase(30); }, {"spotify/20"}, {}},
      {"a window that comes back is read again",
       [](FakeProcesses& f) { f.owners.insert(10); },
       {"firefox/10", "spotify/20"},
       {10}},
  };
  for (const Step& s : steps) {
    s.change(p);
    p.reads.clear();
    EXPECT_EQ(names_of(list.sessions()), s.listed) << s.what;
    EXPECT_EQ(p.reads, s.read) << s.what;
  }
}

}  // namespace
}  // namespace voxantra
